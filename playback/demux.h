// A channel's read thread and what it owns: opening the input, choosing and
// opening the streams, filling the packet queues, seeking, finding the end of
// input with the other channel, and closing it all again.
#pragma once

#include "playback/video_state.h"

#include <span>
#include <string>

// Allocates a state for `channel`, opens the input and starts its read thread.
// `filename` is UTF-8, absolute or relative to `folder`. NULL when the input
// cannot be opened or the thread cannot start. Called only by player_open.
VideoState* stream_open(const std::string& filename, const std::wstring& folder, int audio_disable, int channel);
// The read thread's routine; returns 0.
int demux_thread(void* arg);
// Records a seek for the read thread (UI thread). `pos` is the absolute target
// in µs; a request still pending is replaced.
void post_seek(VideoState* is, int64_t pos, int64_t rel, int seek_by_bytes);
// Opens the decoder of a stream and starts its consumer. 0, or -1.
int open_stream_decoder(VideoState* is, int stream_index);
void close_stream_decoder(VideoState* is, int stream_index);
// Stops every thread of the channels (all of them told before any is waited
// for), waits until the event thread holds no event naming them, then frees
// them. Called only by player_close; no state may appear twice.
void close_channel_states(std::span<VideoState* const> states);

// Test-only custom I/O in place of the file: how tests make a card that is
// pulled or hangs mid-file. The seam takes the place of the demuxer's own file
// reading for every input opened while it is installed.
struct AVIOHook {
    // Makes the I/O context for `path`; NULL fails the open. A read that blocks
    // must poll `interrupt` and give up with AVERROR_EXIT once it returns 1, as
    // the demuxer's own protocols do.
    AVIOContext* (*open)(const char* path, const AVIOInterruptCB* interrupt, void** opaque);
    // Frees what open made (the AVIOContext included).
    void (*close)(AVIOContext* pb, void* opaque);
};
// Installs (or with NULL removes) the hook; the caller keeps it alive while any
// input opened through it is open.
void set_stream_io_hook(AVIOHook* hook);

// The path stream_open opens: `filename` when absolute, else joined to `folder`.
std::string resolve_input_path(const std::string& filename, const std::wstring& folder);
// The input's size now (bytes) when it is a plain file that holds less than at
// its open; -1 otherwise (as long, not a plain file, or its size unknown). Any thread.
int64_t input_size_if_cut_short(VideoState* is);
