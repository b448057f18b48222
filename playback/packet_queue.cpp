/*
 * Implements the packet FIFO as a singly linked list of nodes guarded by the queue's mutex.
 * Producers wrap a packet, a flush marker or an empty packet in a node and hand it to put_node.
 * The consumer unlinks the head in pkt_queue_get and waits on the condition variable unless the
 * queue is an audio one. Flush markers raise the queue serial, so each node records which flush it
 * follows.
 */
#include "playback/packet_queue.h"

#include "playback/video_state.h"

namespace {

// Appends a node; called with the mutex held.
void append_locked(PacketFifo* q, PacketNode* node)
{
    // The serial rises before it is stamped, so the marker itself carries the new value: at serial
    // 3 a flush marker and the nodes after it get 4.
    if (node->flush)
        ++q->serial;
    node->serial = q->serial;
    if (q->last)
        q->last->next = node;
    else
        q->first = node;
    q->last = node;
    ++q->nb_packets;
    // A flush marker has no packet and so adds only sizeof(PacketNode).
    q->size += (node->pkt ? node->pkt->size : 0) + static_cast<int>(sizeof(PacketNode));
}

void free_node(PacketNode* node)
{
    av_packet_free(&node->pkt);
    delete node;
}

int put_node(PacketFifo* q, PacketNode* node)
{
    {
        std::lock_guard lock(q->mutex);
        // No consumer takes from an aborted queue: what came would stay.
        if (q->abort_request) {
            free_node(node);
            return -1;
        }
        append_locked(q, node);
    }
    // The notify comes after the lock is released, so the woken consumer does not block on the
    // mutex at once.
    q->cond.notify_one();
    return 0;
}

} // namespace

void pkt_queue_init(PacketFifo* q, int type_tag, int channel)
{
    pkt_queue_flush(q);
    {
        std::lock_guard lock(q->mutex);
        q->type_tag = type_tag;
        q->channel = channel;
        q->serial = 0;
        q->abort_request = 0;
    }
    // Serial was just reset to 0, so this marker and the first packets carry serial 1.
    pkt_queue_put_flush(q);
}

int pkt_queue_put(PacketFifo* q, AVPacket* pkt)
{
    auto* node = new (std::nothrow) PacketNode;
    // On any failure the caller's packet is still unref'd, as the put contract says.
    if (!node || av_packet_make_refcounted(pkt) < 0 || !(node->pkt = av_packet_alloc())) {
        delete node;
        av_packet_unref(pkt);
        return -1;
    }
    av_packet_move_ref(node->pkt, pkt);
    return put_node(q, node);
}

int pkt_queue_put_flush(PacketFifo* q)
{
    auto* node = new (std::nothrow) PacketNode;
    if (!node)
        return -1;
    node->flush = true;
    return put_node(q, node);
}

int pkt_queue_put_empty(PacketFifo* q)
{
    AVPacket* empty = av_packet_alloc();
    if (!empty)
        return -1;
    auto* node = new (std::nothrow) PacketNode;
    if (!node) {
        av_packet_free(&empty);
        return -1;
    }
    node->pkt = empty;
    return put_node(q, node);
}

int pkt_queue_get(PacketFifo* q, AVPacket* pkt, int block, bool* flush, int* serial)
{
    std::unique_lock lock(q->mutex);
    for (;;) {
        if (q->abort_request)
            return -1;
        if (PacketNode* node = q->first) {
            q->first = node->next;
            if (!q->first)
                q->last = nullptr;
            --q->nb_packets;
            q->size -= (node->pkt ? node->pkt->size : 0) + static_cast<int>(sizeof(PacketNode));
            if (flush)
                *flush = node->flush;
            if (serial)
                *serial = node->serial;
            // The unref empties pkt first; a flush marker then leaves it blank.
            av_packet_unref(pkt);
            if (node->pkt)
                av_packet_move_ref(pkt, node->pkt);
            lock.unlock();
            free_node(node);
            return 1;
        }
        if (!block)
            return 0;
        // The audio output must never stall: it plays silence instead.
        if (q->type_tag == PKT_QUEUE_AUDIO)
            return channel_eof[0] ? -1 : 0;
        q->cond.wait(lock);
    }
}

void pkt_queue_flush(PacketFifo* q)
{
    PacketNode* list;
    {
        std::lock_guard lock(q->mutex);
        // The list is detached under the lock and freed after it, so packet frees never hold the
        // mutex; serial and abort_request stay.
        list = q->first;
        q->first = q->last = nullptr;
        q->nb_packets = 0;
        q->size = 0;
    }
    while (list) {
        PacketNode* next = list->next;
        free_node(list);
        list = next;
    }
}

void pkt_queue_abort(PacketFifo* q)
{
    {
        std::lock_guard lock(q->mutex);
        q->abort_request = 1;
    }
    q->cond.notify_all();
}

void pkt_queue_end(PacketFifo* q) { pkt_queue_flush(q); }

int pkt_queue_size(PacketFifo* q)
{
    std::lock_guard lock(q->mutex);
    return q->size;
}

int pkt_queue_count(PacketFifo* q)
{
    std::lock_guard lock(q->mutex);
    return q->nb_packets;
}
