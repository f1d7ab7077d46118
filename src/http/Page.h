#pragma once
// The page the server offers a browser: its HTML, its one script and its
// style, all served by itself (its security policy allows nothing else).

#include <string>

namespace http {

const std::string& PageHtml();
const std::string& PageScript();
const std::string& PageStyle();

}  // namespace http
