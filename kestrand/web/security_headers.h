// The security headers every reply of ours carries, written once: a
// Content-Security-Policy in enforcement mode, no content sniffing and no
// referrer. The route table wraps each of our rows' handlers with them
// (routes::Mount); the field log's own pages keep their headers exactly and
// are never wrapped, and neither are the router's redirects and its plain
// "404 page not found".
//
// The policy: everything from our own origin only (scripts are files under
// /static/, never inline, never from elsewhere), images also as data: URLs
// (the stylesheet's form icons), no plugins, no <base>, no framing. Styles
// keep 'unsafe-inline' because pages place and colour elements in style
// attributes (the team page's loss strips, the timeline's swatches, the
// wall's team colours); scripts get no such allowance.
//
// Threads: stateless; a wrapped handler runs wherever its route runs.
#pragma once

#include <string_view>

#include "kestrand/http/handler.h"

namespace web {

inline constexpr std::string_view kContentSecurityPolicyHeader = "Content-Security-Policy";
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
inline constexpr std::string_view kContentTypeOptionsHeader = "X-Content-Type-Options";
inline constexpr std::string_view kContentTypeOptions = "nosniff";
inline constexpr std::string_view kReferrerPolicyHeader = "Referrer-Policy";
inline constexpr std::string_view kReferrerPolicy = "no-referrer";

// Sets the three headers on `response`; call before its first body byte.
void SetSecurityHeaders(http::ResponseWriter& response);

// `inner` with the headers set before it runs, so every reply it makes
// (pages, JSON, errors, event streams) carries them; `inner` may still
// replace one.
http::Handler WithSecurityHeaders(http::Handler inner);

}  // namespace web
