#!/usr/bin/env python3
"""Writes the crafted seed recordings of the fuzz corpus from the test fixtures.

split/<name>     the recording itself
convert/<name>   a byte choosing the codec ('4' .h264, '5' .h265), then the recording
syntax/<name>    a byte choosing the codec (odd H.265) and reorder depth, then a stream

Run from anywhere; the files it writes are committed. Cases the fuzzers find are
added beside them by hand (a short name saying what they hold) and stay as
regression inputs.
"""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "..", "tests", "fixtures")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def video_head(fps=25):
    return b"\x00\x00\x01\xfc\x00" + bytes([fps]) + b"\x00" * 10


def audio_head(length):
    return b"\x00\x00\x01\xfa\x0e\x00" + struct.pack("<H", length)


def tiny_mp4():
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "a.mp4")
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=0.3",
                        "-c:a", "aac", "-b:a", "32k", out], check=True)
        return read(out)


cam25 = read(os.path.join(FIXTURES, "cam25", "recording.h264"))
cam15 = read(os.path.join(FIXTURES, "cam15", "recording.h265"))
h265_stream = read(os.path.join(FIXTURES, "cam15", "video.h265"))

seeds = {
    # name: (codec, recording)
    "empty": ("4", b""),
    "head_only": ("4", video_head()),
    "head_then_zeros": ("4", video_head() + b"\x00" * 4096),
    "damaged_hevc_parameter_sets": ("5", video_head()
                                    + b"\x00\x00\x00\x01\x40\x01\x0c\x01\xff\xff\x01\x60"
                                    + b"\x00\x00\x00\x01\x42\x01\x01\x01\x60\x00\x00\x03"
                                    + b"\x00\x00\x00\x01\x44\x01\xc1" + b"\x9a" * 40),
    "hevc_behind_junk_named_h264": ("4", video_head() + b"\x17\x2a\x99" + h265_stream[:3000]),
    "head_then_most_of_an_mp4": ("4", video_head() + tiny_mp4()[:-64]),
    "three_stray_bytes_after_head": ("4", cam25[:16] + b"\x01\x02\x03" + cam25[16:20000]),
    "audio_head_of_no_bytes": ("4", cam25[:16] + audio_head(0) + cam25[16:20000]),
    "audio_head_too_long": ("4", cam25[:20000] + audio_head(5000) + b"\xd5" * 300),
    "cut_in_an_audio_head": ("4", cam25[:20000] + audio_head(160)[:5]),
    "h264_cut_short": ("4", cam25[:6000]),
    "h265_cut_short": ("5", cam15[:6000]),
}

streams = os.path.join(FIXTURES, "streams")
syntax = {
    # name: (pick byte, stream); (pick >> 1) % 20 is the declared reorder depth, 17+ none
    "h264_bpyramid_start": (0x04, read(os.path.join(streams, "h264_bpyramid_25.h264"))[:4000]),
    "h264_bpyramid_undeclared": (0x22, read(os.path.join(streams, "h264_bpyramid_25.h264"))[:4000]),
    "h264_nob_start": (0x00, read(os.path.join(streams, "h264_nob_30.h264"))[:4000]),
    "h265_b4_start": (0x09, read(os.path.join(streams, "h265_b4_12.h265"))[:4000]),
    "h265_b4_undeclared": (0x23, read(os.path.join(streams, "h265_b4_12.h265"))[:4000]),
}

for folder in ("split", "convert", "syntax"):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
for name, (codec, recording) in seeds.items():
    with open(os.path.join(HERE, "split", name), "wb") as f:
        f.write(recording)
    with open(os.path.join(HERE, "convert", name), "wb") as f:
        f.write(codec.encode() + recording)
for name, (pick, stream) in syntax.items():
    with open(os.path.join(HERE, "syntax", name), "wb") as f:
        f.write(bytes([pick]) + stream)
