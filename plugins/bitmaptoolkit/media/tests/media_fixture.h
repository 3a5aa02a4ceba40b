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
