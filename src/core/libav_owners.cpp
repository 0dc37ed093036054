/*
 * Releases libav objects when their owning unique_ptr lets go of them. Where libav wants a
 * pointer's address so that it can null it, the deleter passes the address of its own parameter,
 * so the nulling does not reach the owner.
 */
#include "core/libav_owners.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mirovex::av {

void InputFormatClose::operator()(AVFormatContext* context) const {
  avformat_close_input(&context);
}
void OutputFormatFree::operator()(AVFormatContext* context) const {
  avformat_free_context(context);
}
// avio_context_free leaves the buffer alone, so it is freed first, while the context can still be
// read.
void IoContextFree::operator()(AVIOContext* io) const {
  // libav may have replaced the buffer it was given: free the one it holds now.
  if (io) av_freep(&io->buffer);
  avio_context_free(&io);
}
void CodecContextFree::operator()(AVCodecContext* context) const {
  avcodec_free_context(&context);
}
void CodecParametersFree::operator()(AVCodecParameters* parameters) const {
  avcodec_parameters_free(&parameters);
}
void ParserClose::operator()(AVCodecParserContext* parser) const {
  av_parser_close(parser);
}
void PacketFree::operator()(AVPacket* packet) const {
  av_packet_free(&packet);
}
void FrameFree::operator()(AVFrame* frame) const {
  av_frame_free(&frame);
}

}  // namespace mirovex::av
