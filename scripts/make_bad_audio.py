#!/usr/bin/env python3
"""Writes small malformed audio files into tests/data/bad_audio/.

Each file is damaged in one way a user can meet (a recording cut short, a
header written by a broken tool, a text file renamed to .wav). The loader
must refuse every one of them with a message that says what is wrong, never
crash, and never hand back a signal the rest of the program cannot use.

Run from anywhere: python3 scripts/make_bad_audio.py [OUTPUT_DIR]
The output is deterministic, so the committed files match a fresh run.
"""

import math
import struct
import sys
from pathlib import Path

PCM = 1
IEEE_FLOAT = 3


def fmt_chunk(channels, rate, bits, tag=PCM, size=16):
    block_align = (channels * bits // 8) & 0xFFFF
    byte_rate = (rate * block_align) & 0xFFFFFFFF
    body = struct.pack("<HHIIHH", tag, channels, rate, byte_rate, block_align, bits)
    return b"fmt " + struct.pack("<I", size) + body[:size] + b"\0" * max(0, size - 16)


def data_chunk(payload, declared=None):
    size = len(payload) if declared is None else declared
    return b"data" + struct.pack("<I", size) + payload


def riff(*chunks, declared=None):
    body = b"WAVE" + b"".join(chunks)
    size = len(body) if declared is None else declared
    return b"RIFF" + struct.pack("<I", size) + body


def pcm16(values):
    return struct.pack("<%dh" % len(values), *values)


def float32(values):
    return struct.pack("<%df" % len(values), *values)


# 64 samples of a 16-bit sine at a quarter of full scale.
SINE = [round(8192 * math.sin(2 * math.pi * k / 16)) for k in range(64)]
GOOD_MONO = riff(fmt_chunk(1, 8000, 16), data_chunk(pcm16(SINE)))


def files():
    return {
        # The first 20 bytes of a good file: the format chunk is cut off.
        "truncated_header.wav": GOOD_MONO[:20],
        # Only "RIFF" and a size.
        "riff_only.wav": b"RIFF\x24\x00\x00\x00",
        # A data chunk that says 1 MB, but the file ends after its header.
        "data_past_end.wav": riff(fmt_chunk(1, 8000, 16), data_chunk(b"", declared=1_000_000)),
        # A data chunk that says 1 MB, but holds only 64 samples: a recording
        # cut short. The samples that are there can still be read.
        "data_longer_than_file.wav": riff(fmt_chunk(1, 8000, 16),
                                          data_chunk(pcm16(SINE), declared=1_000_000)),
        "zero_channels.wav": riff(fmt_chunk(0, 8000, 16), data_chunk(pcm16(SINE))),
        "zero_sample_rate.wav": riff(fmt_chunk(1, 0, 16), data_chunk(pcm16(SINE))),
        "absurd_channels.wav": riff(fmt_chunk(65535, 8000, 16), data_chunk(pcm16(SINE))),
        "zero_bits_per_sample.wav": riff(fmt_chunk(1, 8000, 0), data_chunk(pcm16(SINE))),
        "short_format_chunk.wav": riff(fmt_chunk(1, 8000, 16, size=8), data_chunk(pcm16(SINE))),
        "no_format_chunk.wav": riff(data_chunk(pcm16(SINE))),
        "unknown_format_tag.wav": riff(fmt_chunk(1, 8000, 16, tag=0x1234), data_chunk(pcm16(SINE))),
        "nan_samples.wav": riff(fmt_chunk(1, 8000, 32, tag=IEEE_FLOAT),
                                data_chunk(float32([0.5, -0.25, math.nan, 0.125]))),
        "infinite_samples.wav": riff(fmt_chunk(2, 8000, 32, tag=IEEE_FLOAT),
                                     data_chunk(float32([0.5, 0.5, -math.inf, 0.0]))),
        "empty_data.wav": riff(fmt_chunk(1, 8000, 16), data_chunk(b"")),
        "empty_file.wav": b"",
        # A chunk before the samples that claims 24 MB in an 82-byte file
        # (found by fuzzing): libsndfile's parser spent minutes on it.
        "chunk_past_end.wav": bytes.fromhex(
            "524946463400000057415645666d74201000000003000200401f000000fa0000"
            "08002000494e464f646174010061ffffffffffffffffffffffffffffffffffff"
            "efffffffffff0000003f000080ff00000000"),
        "text_file.wav": b"These are my lecture notes, not a recording.\n",
    }


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "tests/data/bad_audio"
    out.mkdir(parents=True, exist_ok=True)
    for name, content in files().items():
        (out / name).write_bytes(content)
    (out / "good_mono.wav").write_bytes(GOOD_MONO)
    print(f"wrote {len(files()) + 1} files to {out}")


if __name__ == "__main__":
    main()
