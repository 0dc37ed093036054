#pragma once

#include <memory>

struct AVCodecContext;
struct AVCodecParameters;
struct AVCodecParserContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;

// Owners of libav's objects, each releasing its object the one way libav wants, so
// that every way out of a function frees what it made. Declared without libav's
// headers, so a class can hold them in its own header.

namespace mirovex::av {

struct InputFormatClose {
  void operator()(AVFormatContext* context) const;  // avformat_close_input
};
struct OutputFormatFree {
  void operator()(AVFormatContext* context) const;  // avformat_free_context
};
struct IoContextFree {
  void operator()(AVIOContext* io) const;  // its buffer, then avio_context_free
};
struct CodecContextFree {
  void operator()(AVCodecContext* context) const;  // avcodec_free_context
};
struct CodecParametersFree {
  void operator()(AVCodecParameters* parameters) const;  // avcodec_parameters_free
};
struct ParserClose {
  void operator()(AVCodecParserContext* parser) const;  // av_parser_close
};
struct PacketFree {
  void operator()(AVPacket* packet) const;  // av_packet_free
};
struct FrameFree {
  void operator()(AVFrame* frame) const;  // av_frame_free
};

// A demuxer's context from avformat_open_input.
using InputFormat = std::unique_ptr<AVFormatContext, InputFormatClose>;
// A muxer's context from avformat_alloc_output_context2; its pb is not closed.
using OutputFormat = std::unique_ptr<AVFormatContext, OutputFormatFree>;
// A custom I/O context from avio_alloc_context over a buffer from av_malloc.
using IoContext = std::unique_ptr<AVIOContext, IoContextFree>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using CodecParameters = std::unique_ptr<AVCodecParameters, CodecParametersFree>;
using Parser = std::unique_ptr<AVCodecParserContext, ParserClose>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;

}  // namespace mirovex::av
