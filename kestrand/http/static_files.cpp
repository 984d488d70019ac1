/*
 * Answers requests from files built into the program. A path with a final slash is tried as a
 * folder, another as a file; when that fails, the other reading is tried, and if it fits the
 * client is redirected to the proper form. Folders have no entries of their own: FolderEntries
 * derives them from the file names, so a folder exists only while some file lies in it.
 */
#include "kestrand/http/static_files.h"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <set>
#include <string>

#include "kestrand/http/router.h"
#include "static/static_content.h"

namespace http {
namespace {

struct TypeByExtension {
  std::string_view extension;
  std::string_view type;
};

constexpr TypeByExtension kTypes[] = {
    {".css", "text/css; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
};

// A path with no known extension leaves Content-Type unset, and the server then picks one from the
// body.
void SetTypeFor(ResponseWriter& response, std::string_view path) {
  for (const TypeByExtension& t : kTypes) {
    if (path.ends_with(t.extension)) {
      response.SetHeader("Content-Type", t.type);
      return;
    }
  }
}

// The names directly inside `folder` ("static/"), folders with a trailing "/".
std::set<std::string> FolderEntries(std::string_view folder) {
  std::set<std::string> names;
  for (const static_content::File& file : static_content::Files()) {
    if (!file.name.starts_with(folder)) continue;
    const std::string_view rest = file.name.substr(folder.size());
    const size_t slash = rest.find('/');
    // Keeps the part up to the first slash: in "static/", a file "static/css/a.css" would give
    // "css/". The set merges repeats and sorts the names.
    names.insert(std::string(slash == std::string_view::npos ? rest : rest.substr(0, slash + 1)));
  }
  return names;
}

void ServeListing(ResponseWriter& response, const std::set<std::string>& names) {
  std::string page = "<pre>\n";
  for (const std::string& name : names) {
    page += "<a href=\"";
    page += EscapeHTML(boost::urls::encode(name, boost::urls::pchars));
    page += "\">";
    page += EscapeHTML(name);
    page += "</a>\n";
  }
  page += "</pre>\n";
  response.SetHeader("Content-Type", "text/html; charset=utf-8");
  response.Write(page);
}

}  // namespace

void ServeFavicon(ResponseWriter& response, const Request& request) {
  constexpr std::string_view kFavicon = "static/favicon.svg";
  constexpr std::string_view kCacheForADay = "max-age=86400";
  const static_content::File* file = static_content::Find(kFavicon);
  if (file == nullptr) {
    NotFound(response, request);
    return;
  }
  SetTypeFor(response, kFavicon);
  response.SetHeader("Cache-Control", kCacheForADay);
  response.Write(file->data);
}

void ServeStatic(ResponseWriter& response, const Request& request) {
  const std::string_view path = request.path;
  // Must come before substr(1), which throws on an empty view.
  if (path.empty() || path.front() != '/') {
    NotFound(response, request);
    return;
  }
  const std::string_view name = path.substr(1);
  if (name.empty() || name.back() == '/') {
    const std::set<std::string> entries = FolderEntries(name);
    if (!entries.empty()) {
      ServeListing(response, entries);
    } else if (static_content::Find(name.substr(0, name.size() - 1)) != nullptr) {
      RedirectPermanent(response, request, path.substr(0, path.size() - 1));
    } else {
      NotFound(response, request);
    }
    return;
  }
  if (const static_content::File* file = static_content::Find(name)) {
    SetTypeFor(response, name);
    response.Write(file->data);
    return;
  }
  // The slash matters to the listing's relative links: from "/static/css" a browser would resolve
  // "a.css" to "/static/a.css", from "/static/css/" to the file inside the folder.
  if (!FolderEntries(std::string(name) + "/").empty()) {
    RedirectPermanent(response, request, std::string(path) + "/");
    return;
  }
  NotFound(response, request);
}

}  // namespace http
