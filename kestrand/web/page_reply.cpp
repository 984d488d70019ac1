/*
 * Sends a rendered page as HTML, or logs why rendering failed and answers a 500 that does not show
 * the reason.
 */
#include "kestrand/web/page_reply.h"

#include "kestrand/base/diag_log.h"
#include "kestrand/http/status_codes.h"
#include "kestrand/web/content_types.h"

namespace web {

void WritePage(http::ResponseWriter& response, std::string_view html) {
  // The header is set before the body is written, since the first write may send the headers.
  response.SetHeader("Content-Type", kHTMLContentType);
  response.Write(html);
}

void WritePageOr500(http::ResponseWriter& response, const kestrand::Result<std::string>& page) {
  if (!page.ok()) {
    diag::Logf("template error: %s", page.error().c_str());
    http::WriteError(response, http::kStatusInternalServerError, kTemplateError);
    return;
  }
  WritePage(response, page.value());
}

}  // namespace web
