// Test media for the player, made by /usr/bin/ffmpeg from testsrc and sine
// once per build directory (under a lock, since ctest runs tests side by
// side), and ffmpeg's own BGR output of each as the oracle.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

// The path of a fixture file, made on first use: "clip.mp4" (H.264, AAC,
// 2 s), "clip.webm" (VP8, Vorbis), "clip.avi" (MPEG-4 170 x 128, PCM),
// "clip.ts" (MPEG-2, MP2), "clip.ogg" (Theora, Opus), "clip.mkv" (MJPEG,
// two FLAC streams, tagged), "clip.wav", "clip.mp3", "hd.mp4" (1920 x 1080),
// "text.srt", "notes.log", "part1.ts" (320 x 240), "part2.ts" (160 x 120),
// "joined.ts" (the two parts one after the other), "big.ts" (2 s of
// MPEG-2 at 20 Mbit/s), "long.wav" (3 s of 48 kHz stereo). All 320 x 240, 25 frames
// a second and 1 s long unless said otherwise.
std::string mediaFile(const std::string& name);
// Every picture the target's ffmpeg decodes from the file, scaled to w x h
// with the fast bilinear method, in BGR.
std::vector<cv::Mat> oracleFrames(const std::string& name, int w, int h);
// A stream's duration as ffprobe reads it (the file's when the stream has
// none), in ms; streamSpec as ffprobe's -select_streams ("v:0", "a:0").
int64_t probeDurationMs(const std::string& name, const std::string& streamSpec);
// Standard output of a shell command.
std::string commandOutput(const std::string& command);

// Sound fixtures, made by /usr/bin/ffmpeg in a directory of the process's
// own (the whole and the shuffled runs never share a file): "tone.mp4"
// (H.264 and AAC at 44.1 kHz, 2 s), "tone.mp3" (44.1 kHz), "tone8k.wav"
// (8 kHz unsigned 8-bit mono, 2 s), "long8k.wav" (the same, 8 s), "tone.ogg" (Theora and Opus), "tone.mkv"
// (MJPEG and FLAC at 44.1 kHz), "tone.flac" (44.1 kHz 16-bit mono), "tone.avi"
// (MPEG-4 and AAC, 2 s), "huge.mkv" (tone.mkv with a Duration of
// 1,500,000,000 ms), "tagged.mkv" (MJPEG titled "Main", FLAC in English and
// FLAC titled "Commentary"), "tone.ts" (MPEG-2 and MP2), "twotone.m4a" (AAC
// at 48 kHz, 440 Hz left and 660 Hz right), "twotone.ogg" (Vorbis at
// 22,050 Hz, both tones mixed in one channel), "loud.mkv" (MJPEG 160 x 120
// and 32-bit PCM at 96 kHz stereo, 4 s: its sound fills the audio queue in
// 2 s). Tones are 440 Hz, 1 s unless said otherwise.
std::string soundFile(const std::string& name);
// What the target's ffmpeg makes of the file's first audio stream as raw
// PCM: format "u8" or "s16le", channels, rate.
std::string oraclePcm(const std::string& name, const std::string& format, int channels, int rate);
// A directory of the process's own, made on first use.
std::string processDirectory();
