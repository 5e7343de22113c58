#pragma once

#include "base/sample_buffer.h"
#include "dsp/bode_data.h"
#include "dsp/measured_response.h"
#include "dsp/spectrogram.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sorvane {

// One column of a figure's data table: `size` values read through `value`.
// Columns of one table may differ in length; a row beyond a column's end,
// and a value that is not finite, give an empty cell.
struct CsvColumn {
    std::string header;
    std::size_t size = 0;
    std::function<double(std::size_t)> value;
};

[[nodiscard]] CsvColumn csv_column(std::string header, std::vector<double> values);
// A float buffer, each value plus `offset` (the true-gain shift of a
// spectrum, for instance).
[[nodiscard]] CsvColumn csv_column(std::string header, SampleBuffer values, double offset = 0.0);
// x_k = x0 + k * dx for k = 0 .. size - 1 (the frequency of a spectrum bin,
// the time of a sample).
[[nodiscard]] CsvColumn csv_even_column(std::string header, std::size_t size, double x0,
                                        double dx);

// Comma-separated values with a header row, "\n" line ends, every number in
// the shortest form that reads back as the same double ("0.5", "1e-05").
void write_csv(std::ostream& out, std::span<const CsvColumn> columns);
[[nodiscard]] std::string csv_text(std::span<const CsvColumn> columns);
// Writes to a temporary file beside `file` and renames it over `file` once
// complete: a failure leaves no partial file and keeps an earlier one.
// Throws sorvane::Error naming the file and the reason.
void write_csv_file(const std::filesystem::path& file, std::span<const CsvColumn> columns);

// The Bode table: frequency_hz, analog_magnitude_db, analog_phase_deg,
// digital_magnitude_db, digital_phase_deg (the digital cells empty when the
// data has no digital response).
[[nodiscard]] std::vector<CsvColumn> bode_csv_columns(const BodeData& data);
[[nodiscard]] std::string bode_csv_text(const BodeData& data);
void write_bode_csv(const std::filesystem::path& file, const BodeData& data);

// The measured response: frequency_hz, measured_magnitude_db,
// measured_phase_deg, theory_magnitude_db, theory_phase_deg.
[[nodiscard]] std::vector<CsvColumn> measured_csv_columns(const MeasuredResponse& data);

// A spectrogram as one row per column and bin, column after column, bins
// ascending: time_s, frequency_hz and the value in dB rounded to 0.001 dB,
// headed by its scaling: power_spectral_density_db or magnitude_db.
[[nodiscard]] std::vector<CsvColumn> spectrogram_csv_columns(std::shared_ptr<const Spectrogram> data);

// Several spectrograms of one grid (the panes of the figure) side by side:
// time_s, frequency_hz from the first, then "{name} ({scaling}_db)" per
// spectrogram, empty cells where one has fewer columns or bins.
[[nodiscard]] std::vector<CsvColumn> spectrogram_panes_csv_columns(
    const std::vector<std::pair<std::string, std::shared_ptr<const Spectrogram>>>& panes);

}  // namespace sorvane
