// The security headers on our replies.
#include "kestrand/web/security_headers.h"

#include <utility>

namespace web {

void SetSecurityHeaders(http::ResponseWriter& response) {
  response.SetHeader(kContentSecurityPolicyHeader, kContentSecurityPolicy);
  response.SetHeader(kContentTypeOptionsHeader, kContentTypeOptions);
  response.SetHeader(kReferrerPolicyHeader, kReferrerPolicy);
}

http::Handler WithSecurityHeaders(http::Handler inner) {
  // The returned handler owns `inner`, so it can outlive this call. The headers go first because
  // `inner` may start the body, after which they could be too late.
  return [inner = std::move(inner)](http::ResponseWriter& response, const http::Request& request) {
    SetSecurityHeaders(response);
    inner(response, request);
  };
}

}  // namespace web
