#include "static/static_content.h"

namespace static_content {

const File* Find(std::string_view path) { return kestrand::FindEmbeddedFile(Files(), path); }

}  // namespace static_content
