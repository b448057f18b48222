// Decodes single video samples whose place in the stream is in doubt, each
// on its own: a picture whose reference pictures are missing still decodes,
// sound bytes taken for slice data do not. Each trial opens a decoder of its
// own. One thread; the codec parameters outlive it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstddef>
#include <cstdint>
#include <string>

namespace converter {

class TrialDecoder {
public:
    explicit TrialDecoder(const AVCodecParameters* parameters);
    ~TrialDecoder();
    TrialDecoder(const TrialDecoder&) = delete;
    TrialDecoder& operator=(const TrialDecoder&) = delete;

    // Whether `sample` (length-prefixed units, after the length-prefixed
    // `parameterSets`) gives a picture without any damage the decoder notices.
    bool Decodes(const std::string& parameterSets, const uint8_t* sample, size_t size);
    int Trials() const { return m_trials; }
    int Passed() const { return m_passed; }

private:
    bool Open();

    const AVCodecParameters* m_parameters;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_trials = 0, m_passed = 0;
};

} // namespace converter
