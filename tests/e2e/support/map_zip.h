// Map archives made for a test: a list of member paths and contents written as a zip file
// with libzip. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace vxp::e2e {

// Member path -> content. A path ending in "/" is a folder entry (its content is ignored).
using Files = std::map<std::string, std::string>;

// The bytes of a zip archive holding `files`; `compress` false stores every member.
std::string make_zip(const Files& files, bool compress = true);

// `n` bytes that do not repeat or compress, the same for the same seed.
std::string noise(size_t n, uint32_t seed);

// A map the size of a typical download: Info.dat, four difficulties, a cover and about
// `song_bytes` of audio. Names are relative to the map folder.
Files typical_map(size_t song_bytes = 6'000'000, uint32_t seed = 1);

// Map number `i` as a list of maps is made: the 2.x form for even numbers (with a cover), the
// 4.x form for odd ones (without), a few small files each.
Files generated_map(int i);

// `files` placed below `folder` + "/" (the folder layout), with the folder's own entry.
Files in_folder(const std::string& folder, const Files& files);

}  // namespace vxp::e2e
