// The sound of one channel through SDL's single audio device. The read thread
// opens and closes it (from open_stream_decoder and close_stream_decoder);
// in between SDL's audio thread calls audio_fill_callback, which takes packets
// from the channel's audio queue without ever waiting, decodes and converts
// them to signed 16-bit, follows the video clock by stretching or shrinking
// the sample count, and mixes them in at mix_volume. Sound plays only at
// speed 1.0. Only one channel at a time can own the device; a second one
// plays its pictures without sound.
#pragma once

#include "playback/video_state.h"

// What audio_trim asks of the next decoded frame.
constexpr int AUDIO_TRIM_NONE = 0;
constexpr int AUDIO_TRIM_TO_SEEK = 1;   // drop what lies before the last seek's target
constexpr int AUDIO_TRIM_TO_MASTER = 2; // drop what the master clock has passed (back at 1x, first picture)

// Samples SDL asks for per callback: about 21 ms at 48 kHz.
constexpr int SDL_AUDIO_BUFFER_SIZE = 1024;
// Differences averaged before the first correction: a few noisy frames after a
// start or seek must not bend the sound.
constexpr int AUDIO_DIFF_AVG_NB = 20;
// Seconds: a difference this large is a jump (a seek, a stall), not drift; the
// average starts again instead of stretching the sound.
constexpr double AV_NOSYNC_THRESHOLD = 10.0;
// Percent: a frame is stretched or shrunk by at most this much, so that the
// correction stays inaudible.
constexpr int SAMPLE_CORRECTION_PERCENT_MAX = 10;

// The audio half of open_stream_decoder (read thread). `is->audio_st`,
// `is->audio_dec` (opened) and an initialised `is->audioq` are set. Opens the
// device and starts it. 0, or -1 with the device left as it was and the
// reason on the error stream; the caller then frees the decoder.
int open_audio_output(VideoState* is);
// The audio half of close_stream_decoder (read thread): aborts the queue,
// closes the device when this channel owns it and frees the resampler, the
// packet and the frame. The caller ends the queue and frees the decoder.
void close_audio_output(VideoState* is);
// Closes the device now when this channel owns it (the UI thread, as a
// channel closes); the callback has returned for good when this returns.
void release_audio_device(VideoState* is);
// Pauses (1) or restarts (0) the device when this channel owns it (read thread:
// at the end of input and after a seek).
void set_audio_output_paused(VideoState* is, int paused);
// Closes the device while the channel that owns it is paused, and opens it
// again as it resumes (UI thread, player_pause and player_resume); the
// callback has returned for good when the suspension returns. A device that
// cannot be opened alike again leaves the channel silent: its audio queue is
// aborted and takes no more packets.
void suspend_audio_output(VideoState* is);
void resume_audio_output(VideoState* is);

// Test seam: while a channel is held its callback takes nothing from the queue
// (the device plays silence), so that tests can see what the read thread queued.
void set_audio_output_hold(int channel, int hold);

// SDL's audio callback: fills `len` bytes of `stream` (already silence).
void audio_fill_callback(void* opaque, Uint8* stream, int len);
// Decodes the next piece of sound into is->audio_data. Its byte size, with
// *pts its start (s); negative when there is nothing to play now (paused,
// aborted, nothing queued, or the end). SDL audio thread.
int decode_audio_chunk(VideoState* is, double* pts);
// How many samples a frame of `nb_samples` should last for the sound to meet
// the video clock again; `nb_samples` unchanged without a video stream.
int wanted_sample_count(VideoState* is, int nb_samples);
// Starts the averaging of wanted_sample_count for a device rate (Hz).
void reset_audio_sync(VideoState* is, int rate);
// The clock the sound follows: the video clock, or the audio one without
// video. Unlike master_clock_now it asks the atomic stream index, which the
// read thread sets while the callback may already run.
double audio_master_clock(VideoState* is);
