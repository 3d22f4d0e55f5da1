// The multipart reader of our cpp-httplib build (deps/cpp-httplib/multipart-reader.patch),
// driven directly: bodies in every split across reads, parts around the map part, bodies cut
// short or malformed, the longest boundary, and the work its searches do on a body that never
// holds the boundary.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

namespace {

using httplib::detail::MultipartFormDataParser;

struct Part {
  std::string name, filename, content_type, content;
  bool operator==(const Part&) const = default;
};

struct Outcome {
  bool accepted = true;  // every parse() call returned true
  bool valid = false;    // the closing boundary was read
  std::vector<Part> parts;
  size_t calls = 0;
  size_t searched = 0;
};

// Feeds `body` in the pieces that `cuts` (ascending offsets) make of it.
Outcome parse(const std::string& boundary, const std::string& body,
              const std::vector<size_t>& cuts) {
  MultipartFormDataParser parser;
  parser.set_boundary(std::string(boundary));
  Outcome out;
  auto on_content = [&](const char* data, size_t n) {
    out.parts.back().content.append(data, n);
    return true;
  };
  auto on_head = [&](const httplib::MultipartFormData& f) {
    out.parts.push_back({f.name, f.filename, f.content_type, ""});
    return true;
  };
  size_t from = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(body.size());
  for (size_t end : ends) {
    ++out.calls;
    if (!parser.parse(body.data() + from, end - from, on_content, on_head)) {
      out.accepted = false;
      break;
    }
    from = end;
  }
  out.valid = parser.is_valid();
  out.searched = parser.bytes_searched();
  return out;
}

// Cuts every `step` bytes.
std::vector<size_t> every(size_t step, size_t size) {
  std::vector<size_t> cuts;
  for (size_t at = step; at < size; at += step) cuts.push_back(at);
  return cuts;
}

std::string field(const std::string& boundary, const std::string& name, const std::string& value) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
         value + "\r\n";
}

std::string file_part(const std::string& boundary, const std::string& content) {
  return "--" + boundary +
         "\r\nContent-Disposition: form-data; name=\"map\"; filename=\"Song (2).zip\"\r\n"
         "Content-Type: application/zip\r\n\r\n" +
         content + "\r\n";
}

std::string closing(const std::string& boundary) {
  return "--" + boundary + "--\r\n";
}

// Content that holds everything but the boundary: line ends, dashes, the boundary less its
// last character, the boundary followed by something other than a line end or "--".
std::string near_misses(const std::string& boundary) {
  const std::string almost = boundary.substr(0, boundary.size() - 1);
  return "PK\3\4\r\n\r\n--\r\n-" + almost + "\r\n--" + almost + "~\n--" + boundary + "\r--\n" +
         std::string(300, '-') + "\n-" + boundary + "\r\r\n--" + almost + "~end";
}

const std::vector<std::string> kBoundaries = {
    "x",
    "----WebKitFormBoundary7MA4YWxkTrZu0gW",
    "------------------------d74496d66958873e",
    std::string(70, '-'),
    std::string(35, 'a') + std::string(35, '-'),
};

TEST(MultipartReader, EverySplitOfABodyReadsTheSamePartsAroundTheMapPart) {
  for (const std::string& b : kBoundaries) {
    const std::string content = near_misses(b);
    const std::string body = "preamble --" + b.substr(1) + "\r\n" + field(b, "title", "before") +
                             file_part(b, content) + field(b, "after", "") + closing(b) +
                             "epilogue\r\n--" + b + "\r\n";
    const std::vector<Part> want = {{"title", "", "", "before"},
                                    {"map", "Song (2).zip", "application/zip", content},
                                    {"after", "", "", ""}};
    SCOPED_TRACE("boundary " + b);
    for (size_t cut = 0; cut <= body.size(); ++cut) {
      const Outcome two = parse(b, body, {cut});
      ASSERT_TRUE(two.accepted && two.valid) << "cut at " << cut;
      ASSERT_EQ(two.parts, want) << "cut at " << cut;
    }
    for (size_t step : {1, 2, 3, 5, 7, 64}) {
      const Outcome pieces = parse(b, body, every(step, body.size()));
      EXPECT_TRUE(pieces.accepted && pieces.valid) << "pieces of " << step;
      EXPECT_EQ(pieces.parts, want) << "pieces of " << step;
    }
  }
}

TEST(MultipartReader, ABodyCutShortOrMalformedIsNeverComplete) {
  const std::string b = "----WebKitFormBoundary7MA4YWxkTrZu0gW";
  const std::string whole = file_part(b, "zip bytes") + closing(b);
  struct Case {
    const char* what;
    std::string body;
    bool accepted;  // false: refused as it arrives
  };
  const std::vector<Case> cases = {
      {"no closing boundary", file_part(b, "zip bytes"), true},
      {"closing boundary without its line end", file_part(b, "zip bytes") + "--" + b + "--", true},
      {"cut inside the content", whole.substr(0, whole.find("bytes")), true},
      {"cut inside a part's head", whole.substr(0, whole.find("filename")), true},
      {"no boundary at all", "just some text\r\n", true},
      {"boundary followed by other text",
       "--" + b + "\r\n\r\nabc\r\n--" + b + "XYZ" + std::string(1000, 'z'), false},
      {"boundary followed by one dash", "--" + b + "\r\n\r\nabc\r\n--" + b + "-x\r\n", false},
      {"head line over the limit",
       "--" + b + "\r\nX-Long: " + std::string(CPPHTTPLIB_HEADER_MAX_LENGTH + 10, 'h'), false},
  };
  for (const Case& c : cases) {
    for (size_t step : {size_t{1}, size_t{7}, c.body.size()}) {
      const Outcome o = parse(b, c.body, every(step, c.body.size()));
      EXPECT_EQ(o.accepted, c.accepted) << c.what << ", pieces of " << step;
      EXPECT_FALSE(o.valid) << c.what << ", pieces of " << step;
    }
  }
  // The content that did arrive was handed on in full, but for what may start a boundary.
  const Outcome cut = parse(b, file_part(b, std::string(5000, 'q')), every(100, 5200));
  ASSERT_EQ(cut.parts.size(), 1u);
  EXPECT_EQ(cut.parts[0].content, std::string(5000, 'q'));
}

TEST(MultipartReader, BoundaryOfOneToSeventyCharacters) {
  struct Case {
    std::string content_type;
    bool ok;
    std::string boundary;
  };
  const std::string seventy(70, 'b');
  const std::vector<Case> cases = {
      {"multipart/form-data; boundary=" + seventy, true, seventy},
      {"multipart/form-data; boundary=\"" + seventy + "\"", true, seventy},
      {"multipart/form-data; boundary=" + seventy + "b", false, ""},
      {"multipart/form-data; boundary=\"" + seventy + "b\"", false, ""},
      {"multipart/form-data; boundary=", false, ""},
      {"multipart/form-data", false, ""},
      {"multipart/form-data; boundary=q", true, "q"},
  };
  for (const Case& c : cases) {
    std::string got;
    EXPECT_EQ(httplib::detail::parse_multipart_boundary(c.content_type, got), c.ok)
        << c.content_type;
    if (c.ok) {
      EXPECT_EQ(got, c.boundary);
    }
  }
}

// The searches look at each byte that arrives once, and again only at the few bytes kept
// from one read to the next (less than a boundary line) and as many of the next read at the
// seam: the bound below is linear in the body's size whatever the pieces, where a reader that
// searched all it holds again on every read would pass it by far. Each position looked at
// costs at most one comparison of the boundary's length, which is at most 70.
TEST(MultipartReader, ABodyThatNeverHoldsTheBoundaryIsSearchedInLinearTime) {
  const std::string b(70, '-');
  const std::string head = "--" + b + "\r\nContent-Disposition: form-data; name=\"map\"\r\n\r\n";
  const std::string unit = near_misses(b);
  for (const char* where : {"in a part's content", "in the preamble"}) {
    const bool in_content = std::string(where) == "in a part's content";
    {
      std::string body = in_content ? head : "";
      for (int i = 0; i < 400; ++i) body += unit;
      for (size_t step : {1, 7, 4096, 1 << 20}) {
        const Outcome o = parse(b, body, every(step, body.size()));
        ASSERT_TRUE(o.accepted) << where;
        EXPECT_FALSE(o.valid) << where;
        const size_t kept = 2 + 2 + b.size();  // a boundary line, less one byte, at most
        EXPECT_LE(o.searched, body.size() + o.calls * 2 * kept + head.size())
            << where << ", pieces of " << step;
        if (in_content) {
          ASSERT_EQ(o.parts.size(), 1u);
          EXPECT_GE(o.parts[0].content.size(), body.size() - head.size() - kept);
        }
      }
    }
  }
}

}  // namespace
