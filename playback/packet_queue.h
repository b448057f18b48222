// PacketFifo: the bounded hand-over of demuxed packets from a channel's read
// thread (the only producer) to one consumer (the video decoder, or the audio
// output). Every field changes under the queue's mutex; only abort_request is
// also read without it.
#pragma once

#include "playback/ffmpeg.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

// Type tags of a queue.
constexpr int PKT_QUEUE_UNSET = -1;
constexpr int PKT_QUEUE_VIDEO = 0;
constexpr int PKT_QUEUE_AUDIO = 1;

// One queued packet. The node owns its packet; a flush marker carries no packet.
struct PacketNode {
    AVPacket* pkt = nullptr;
    bool flush = false;
    int serial = 0;
    PacketNode* next = nullptr;
};

struct PacketFifo {
    int type_tag = PKT_QUEUE_UNSET;
    PacketNode* first = nullptr;
    PacketNode* last = nullptr;
    int nb_packets = 0;
    // Payload bytes plus sizeof(PacketNode) per node: a stream of tiny packets
    // still counts against the read limits.
    int size = 0;
    // Bumped by every flush marker; each node carries the serial it was queued under.
    int serial = 0;
    std::atomic<int> abort_request { 0 };
    // The channel whose end decides an empty audio get (0 front, 1 rear).
    int channel = 0;
    std::mutex mutex;
    std::condition_variable cond;
};

// Empties the queue, clears abort and queues one flush marker.
void pkt_queue_init(PacketFifo* q, int type_tag, int channel);
// Takes over the packet's data (made reference-counted first) and queues it;
// `pkt` is left blank. 0, or -1 when memory runs out or the queue was aborted
// (the packet is then unref'd).
int pkt_queue_put(PacketFifo* q, AVPacket* pkt);
// Queues a flush marker: the consumer flushes its decoder when it takes it.
int pkt_queue_put_flush(PacketFifo* q);
// Queues an empty packet: the consumer drains its decoder on it (end of input).
int pkt_queue_put_empty(PacketFifo* q);
// 1 packet taken (moved into `pkt`; `*flush` says whether it was a flush marker),
// 0 none, -1 aborted. An audio queue never waits: when empty it gives -1 once the
// front channel is at its end, else 0.
int pkt_queue_get(PacketFifo* q, AVPacket* pkt, int block, bool* flush, int* serial = nullptr);
// Releases every queued packet; abort and the type tag stay.
void pkt_queue_flush(PacketFifo* q);
// Wakes every waiting get; later gets return -1.
void pkt_queue_abort(PacketFifo* q);
// Flushes the queue for good (the owner frees the PacketFifo itself).
void pkt_queue_end(PacketFifo* q);

// Snapshot of the counters, taken under the mutex.
int pkt_queue_size(PacketFifo* q);
int pkt_queue_count(PacketFifo* q);
