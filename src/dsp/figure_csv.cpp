/*
 * Builds tables of figure data and writes them as comma-separated text. A column is a length plus
 * a function from row index to value, so cells are computed one by one while write_csv walks the
 * rows. The column builders capture shared or copied data, which lets a table outlive the
 * arguments it was made from. Text and file output both go through write_csv, so they have the
 * same format.
 */
#include "dsp/figure_csv.h"

#include "base/error.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <system_error>

namespace sorvane {

CsvColumn csv_column(std::string header, std::vector<double> values)
{
    // std::function copies what it captures; behind a shared pointer, copying a column copies the
    // pointer and not the values.
    auto shared = std::make_shared<const std::vector<double>>(std::move(values));
    const std::size_t size = shared->size();
    return {std::move(header), size, [shared](std::size_t i) { return (*shared)[i]; }};
}

CsvColumn csv_column(std::string header, SampleBuffer values, double offset)
{
    // A null buffer becomes a column of length 0, whose function write_csv does not call. The size
    // has to be read before values is moved into the lambda.
    const std::size_t size = values ? values->size() : 0;
    return {std::move(header), size,
            [values = std::move(values), offset](std::size_t i) {
                return static_cast<double>((*values)[i]) + offset;
            }};
}

CsvColumn csv_even_column(std::string header, std::size_t size, double x0, double dx)
{
    // Each value is computed from its index rather than by repeated addition, so rounding errors
    // do not build up along a long column.
    return {std::move(header), size,
            [x0, dx](std::size_t i) { return x0 + static_cast<double>(i) * dx; }};
}

void write_csv(std::ostream& out, std::span<const CsvColumn> columns)
{
    std::size_t rows = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        out << (c > 0 ? "," : "") << columns[c].header;
        rows = std::max(rows, columns[c].size);
    }
    out << '\n';
    std::string line;
    // The longest shortest-form double takes 24 characters, such as -2.2250738585072014e-308, so
    // to_chars has room and its error code needs no test.
    char number[32];
    for (std::size_t r = 0; r < rows; ++r) {
        line.clear();
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // The comma comes before the checks that skip a cell, so an empty cell keeps its
            // place. With columns of 2 and 3 values, the third row is a comma followed by the
            // second column's value.
            if (c > 0)
                line += ',';
            // This must precede the call to value, since the column functions index their data
            // without a bounds check.
            if (r >= columns[c].size)
                continue;
            const double v = columns[c].value(r);
            if (!std::isfinite(v))
                continue;
            const auto result = std::to_chars(number, number + sizeof number, v);
            line.append(number, result.ptr);
        }
        line += '\n';
        out << line;
    }
}

std::string csv_text(std::span<const CsvColumn> columns)
{
    std::ostringstream out;
    write_csv(out, columns);
    return std::move(out).str();
}

void write_csv_file(const std::filesystem::path& file, std::span<const CsvColumn> columns)
{
    std::random_device entropy;
    std::filesystem::path temporary = file;
    // The temporary name extends the full target path, so both lie in one folder and the rename
    // need not move data between file systems. The random number makes it unlikely that two
    // writers share a temporary file.
    temporary += ".part" + std::to_string(entropy() % 1000000);
    {
        // Binary mode keeps "\n" from being turned into "\r\n" on Windows.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            throw Error("cannot write " + file.string() + ": the folder is missing or not writable");
        write_csv(out, columns);
        // Buffered text may fail only when it reaches the disk; flushing first lets the next test
        // see that.
        out.flush();
        if (!out) {
            // Windows does not normally delete a file that is still open, so the stream is closed
            // before the removal.
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw Error("cannot write " + file.string() + ": the disk may be full");
        }
    }
    // The stream's scope has ended, so the file is closed before it is renamed. The removal below
    // uses its own error code so that the message still gives the reason the rename failed.
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw Error("cannot write " + file.string() + ": " + error.message());
    }
}

std::vector<CsvColumn> bode_csv_columns(const BodeData& data)
{
    std::vector<CsvColumn> columns;
    columns.push_back(csv_column("frequency_hz", data.f_hz));
    columns.push_back(csv_column("analog_magnitude_db", data.magnitude_db));
    columns.push_back(csv_column("analog_phase_deg", data.phase_deg));
    columns.push_back(csv_column("digital_magnitude_db", data.digital_magnitude_db));
    columns.push_back(csv_column("digital_phase_deg", data.digital_phase_deg));
    return columns;
}

std::string bode_csv_text(const BodeData& data)
{
    return csv_text(bode_csv_columns(data));
}

void write_bode_csv(const std::filesystem::path& file, const BodeData& data)
{
    write_csv_file(file, bode_csv_columns(data));
}

std::vector<CsvColumn> measured_csv_columns(const MeasuredResponse& data)
{
    return {csv_column("frequency_hz", data.f_hz), csv_column("measured_magnitude_db", data.measured_db),
            csv_column("measured_phase_deg", data.measured_deg), csv_column("theory_magnitude_db", data.theory_db),
            csv_column("theory_phase_deg", data.theory_deg)};
}

// Row i stands for column i / bins and bin i % bins: with 3 bins, row 7 is column 2, bin 1. The
// values are read from db at i itself, so they must be stored column after column. Each lambda
// holds the shared pointer and keeps the spectrogram alive.
std::vector<CsvColumn> spectrogram_csv_columns(std::shared_ptr<const Spectrogram> data)
{
    const std::size_t bins = data->bins;
    const std::size_t rows = data->columns() * bins;
    const std::string value = data->settings.scaling == SpectrogramScaling::magnitude ? "magnitude_db"
                                                                                      : "power_spectral_density_db";
    return {{"time_s", rows, [data, bins](std::size_t i) { return data->times_s[i / bins]; }},
            {"frequency_hz", rows,
             [data, bins](std::size_t i) { return static_cast<double>(i % bins) * data->bin_hz; }},
            {value, rows, [data](std::size_t i) {
                 // A float widened to double would print its conversion digits, 0.1f as
                 // 0.10000000149011612; rounding to thousandths gives 0.1.
                 return std::round(static_cast<double>(data->db[i]) * 1000.0) / 1000.0;
             }}};
}

std::vector<CsvColumn> spectrogram_panes_csv_columns(
    const std::vector<std::pair<std::string, std::shared_ptr<const Spectrogram>>>& panes)
{
    if (panes.empty())
        return {};
    // The first pane sets the row count, the time and frequency cells and the unit in each header,
    // so it must not be null.
    const std::shared_ptr<const Spectrogram>& grid = panes.front().second;
    std::vector<CsvColumn> columns = spectrogram_csv_columns(grid);
    // Drops the value column, leaving time and frequency; the loop adds the first pane's values
    // again under its name.
    columns.pop_back();
    const std::string unit = grid->settings.scaling == SpectrogramScaling::magnitude ? "magnitude_db"
                                                                                     : "power_spectral_density_db";
    const std::size_t bins = grid->bins;
    const std::size_t rows = grid->columns() * bins;
    for (const auto& [name, data] : panes) {
        columns.push_back({name + " (" + unit + ")", rows, [data, bins](std::size_t i) {
                               // Cells are matched by column and bin, not by flat index, because a
                               // pane may have another bin count. If the first has 4 bins and this
                               // one 3, row 5 is column 1, bin 1 in both, while row 3 asks for bin
                               // 3 and gives NaN, which write_csv leaves empty.
                               const std::size_t column = i / bins;
                               const std::size_t bin = i % bins;
                               if (column >= data->columns() || bin >= data->bins)
                                   return std::numeric_limits<double>::quiet_NaN();
                               return std::round(static_cast<double>(data->at(column, bin)) * 1000.0) / 1000.0;
                           }});
    }
    return columns;
}

}  // namespace sorvane
