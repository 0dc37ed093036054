#include "core/convert.h"

// Placeholder until the single-pass conversion lands.
namespace mirovex::core {

ConvertResult ConvertRecording(const ConvertRequest& request, ConvertObserver*) {
  return std::unexpected(ConvertError{ErrorStage::kMp4, ErrorCause::kMuxFailed, 0,
                                      request.output, "not built yet"});
}

std::expected<ExtractSummary, ConvertError> ExtractRecording(const ExtractRequest& request,
                                                             ConvertObserver*) {
  return std::unexpected(ConvertError{ErrorStage::kMp4, ErrorCause::kMuxFailed, 0,
                                      request.folder, "not built yet"});
}

}  // namespace mirovex::core
