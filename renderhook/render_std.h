// The standard-library types that the renderer embeds in its records, as the
// renderer's build sees them. Every translation unit that touches a renderer
// record includes this first: the Linux renderer is built with the pre-C++11
// libstdc++ string, so these units are compiled with _GLIBCXX_USE_CXX11_ABI=0
// and exchange only plain types (const char*, numbers, addresses) with the
// rest of the module.
#pragma once

#if !defined(_WIN32) && (!defined(_GLIBCXX_USE_CXX11_ABI) || _GLIBCXX_USE_CXX11_ABI != 0)
#error "renderer records need -D_GLIBCXX_USE_CXX11_ABI=0 (the renderer's string layout)"
#endif

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#if !defined(_WIN32)
// What the renderer's Linux build was compiled with (its progress strings lie
// 8 bytes apart). A different library would move every field after them.
static_assert(sizeof(std::string) == 8, "renderer strings are the pre-C++11 libstdc++ string");
static_assert(sizeof(std::mutex) == 40, "renderer mutex");
static_assert(sizeof(std::condition_variable) == 48, "renderer condition variable");
static_assert(sizeof(std::function<void()>) == 32, "renderer callback");
#endif
