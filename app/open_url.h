// Web addresses in the desktop's default web browser: the handler of http
// addresses named by the desktop's default applications (mimeapps.list),
// started with an argument list, never through a shell.
#pragma once

#include <string>
#include <vector>

// The program and arguments that open the address in the default handler of
// http addresses; empty when the desktop names none or its program cannot
// be found.
std::vector<std::string> BrowserCommandFor(const std::string& url);

// Opens the address (nothing for an empty one); message 20091 when there is
// no browser, 20061 when it cannot be started.
void OpenUrlInDefaultBrowser(const std::string& url);
