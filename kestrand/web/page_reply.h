// Sending a page: the one place a rendered page is written, or its render
// failure answered. The reply is the page or the 500 only: whatever else a
// page's reply carries (headers of its route) is set around it.
//
// Pure functions of the reply; any thread.
#pragma once

#include <string>
#include <string_view>

#include "kestrand/base/status.h"
#include "kestrand/http/handler.h"

namespace web {

// The body of the 500 a page answers when its template fails to render.
inline constexpr std::string_view kTemplateError = "template error";

// `html` as the reply, with the HTML content type (status 200).
void WritePage(http::ResponseWriter& response, std::string_view html);

// The rendered page; or, when rendering failed, "template error: <why>" on
// the diagnostic log and a plain-text 500 "template error" (the why stays in
// the log: it names template internals).
void WritePageOr500(http::ResponseWriter& response, const kestrand::Result<std::string>& page);

}  // namespace web
