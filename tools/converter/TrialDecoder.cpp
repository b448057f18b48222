#include "tools/converter/TrialDecoder.h"

#include <climits>
#include <cstring>

namespace converter {

TrialDecoder::TrialDecoder(const AVCodecParameters* parameters)
    : m_parameters(parameters)
{
}

TrialDecoder::~TrialDecoder()
{
    avcodec_free_context(&m_context);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
}

bool TrialDecoder::Open()
{
    avcodec_free_context(&m_context);
    const AVCodec* codec = avcodec_find_decoder(m_parameters->codec_id);
    m_context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!m_frame)
        m_frame = av_frame_alloc();
    if (!m_packet)
        m_packet = av_packet_alloc();
    if (!m_context || !m_frame || !m_packet || avcodec_parameters_to_context(m_context, m_parameters) < 0)
        return false;
    m_context->thread_count = 1;
    // Any damage the decoder notices fails the trial, and every picture
    // comes out, also one whose reference pictures the trial lacks.
    m_context->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;
    m_context->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
    return avcodec_open2(m_context, codec, nullptr) >= 0;
}

bool TrialDecoder::Decodes(const std::string& parameterSets, const uint8_t* sample, size_t size)
{
    ++m_trials;
    // A fresh decoder each time: a flush keeps the parameter sets an earlier
    // candidate's false units brought in.
    if (size > size_t(INT_MAX / 2) || parameterSets.size() > size_t(INT_MAX / 2) || !Open())
        return false;
    if (av_new_packet(m_packet, int(parameterSets.size() + size)) < 0)
        return false;
    std::memcpy(m_packet->data, parameterSets.data(), parameterSets.size());
    std::memcpy(m_packet->data + parameterSets.size(), sample, size);
    bool clean = avcodec_send_packet(m_context, m_packet) >= 0;
    av_packet_unref(m_packet);
    // Drained, so the picture comes out now; the flush above allows the next trial.
    clean = avcodec_send_packet(m_context, nullptr) >= 0 && clean;
    bool decoded = false;
    while (avcodec_receive_frame(m_context, m_frame) >= 0) {
        decoded = true;
        // A picture whose references are missing is marked corrupt: that is
        // expected here; damage the decoder had to conceal is not.
        clean = clean && m_frame->decode_error_flags == 0;
        av_frame_unref(m_frame);
    }
    if (clean && decoded)
        ++m_passed;
    return clean && decoded;
}

} // namespace converter
