/*
 * Matches request paths against route templates by splitting a template into literal and
 * placeholder pieces, then walking those pieces along the path with a recursive backtracking
 * search that records each placeholder's value. Captures are gathered in a local list and handed
 * over only when the whole path fits, so a failed match leaves the caller's list untouched. Small
 * helpers strip the query from a target and percent-decode or percent-encode text.
 */
#include "host/path_template.h"

#include <cctype>

namespace QorHost {

namespace {

struct Piece {
    enum Kind { kLiteral, kSegment, kRest, kFragment } kind;
    std::string text;  // literal text, or the placeholder's name
};

// A '+' or '#' right after '{' picks the kind and is dropped from the name, and "{}" gives a
// segment with an empty name; for example "/a/{id}/{+rest}" yields literal "/a/", segment id,
// literal "/", rest rest.
std::vector<Piece> Split(const std::string &t) {
    std::vector<Piece> pieces;
    size_t i = 0;
    while (i < t.size()) {
        if (t[i] == '{') {
            size_t close = t.find('}', i);
            if (close == std::string::npos) {  // unterminated: keep it literal
                pieces.push_back({Piece::kLiteral, t.substr(i)});
                break;
            }
            std::string name = t.substr(i + 1, close - i - 1);
            Piece::Kind kind = Piece::kSegment;
            if (!name.empty() && name[0] == '+') {
                kind = Piece::kRest;
                name.erase(0, 1);
            } else if (!name.empty() && name[0] == '#') {
                kind = Piece::kFragment;
                name.erase(0, 1);
            }
            pieces.push_back({kind, name});
            i = close + 1;
        } else {
            size_t open = t.find('{', i);
            size_t end = open == std::string::npos ? t.size() : open;
            pieces.push_back({Piece::kLiteral, t.substr(i, end - i)});
            i = end;
        }
    }
    return pieces;
}

// Backtracking match of pieces[p..] against path[s..]; greedy like a regular
// expression, so the first solution found is the one a regex would give.
bool Match(const std::vector<Piece> &pieces, size_t p, const std::string &path, size_t s, Captures *captures) {
    if (p == pieces.size()) return s == path.size();
    const Piece &piece = pieces[p];
    if (piece.kind == Piece::kLiteral) {
        if (path.compare(s, piece.text.size(), piece.text) != 0) return false;
        return Match(pieces, p + 1, path, s + piece.text.size(), captures);
    }
    // A segment stops at the next '/', a rest runs to the path's end, and a fragment first demands
    // a '#' that is not captured.
    size_t start = s;
    if (piece.kind == Piece::kFragment) {
        if (s >= path.size() || path[s] != '#') return false;
        start = s + 1;
    }
    size_t limit = path.size();
    if (piece.kind == Piece::kSegment) {
        size_t slash = path.find('/', start);
        if (slash != std::string::npos) limit = slash;
    }
    // Tries the longest capture first, shrinking down to an empty one, and removes the pushed
    // capture after each failed try; "/a/{id}/b" against "/a/42/b" stops at the '/' after 42,
    // captures "42", and "/b" then ends exactly at the path's end.
    for (size_t end = limit + 1; end-- > start;) {
        size_t mark = captures ? captures->size() : 0;
        if (captures) captures->emplace_back(piece.text, path.substr(start, end - start));
        if (Match(pieces, p + 1, path, end, captures)) return true;
        if (captures) captures->resize(mark);
    }
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

bool MatchPathTemplate(const std::string &pathTemplate, const std::string &path, Captures *captures) {
    Captures found;
    if (!Match(Split(pathTemplate), 0, path, 0, &found)) return false;
    if (captures) *captures = std::move(found);
    return true;
}

std::string TargetPath(const std::string &target) {
    size_t q = target.find('?');
    return q == std::string::npos ? target : target.substr(0, q);
}

std::string PercentDecode(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string PercentEncode(const std::string &text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Bytes are read as unsigned so isalnum gets a valid argument and the shifts give two hex
        // digits; a space becomes "%20".
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

} // namespace QorHost
