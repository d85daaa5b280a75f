/*
 * Turns the text of a debug file into the tables of a DebugInfo and answers lookups on them.
 * Parsing first splits the whole text into records, then makes two passes over them: one collects
 * what other records refer to, the next resolves ids into vector indices and spans into addresses.
 * The lookups are linear scans that only read those tables, so they find nothing until a parse has
 * succeeded. Indices and pointers they return refer to the vectors of that parse, and the next
 * parse replaces them.
 */
#include "monitor/debug_info.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace {

using Fields = std::map<std::string, std::string>;

// One input line, kept with its fields as text so that it can be walked twice once all ids are
// known.
struct Record {
    std::string kind;
    Fields fields;
};

// "key=value,key="quoted, text",..." into fields; false on a pair with no '='.
bool split_fields(const std::string& s, Fields* out)
{
    // i is the start of a key and j scans its value. For name="a,b",size=2 the quoted branch keeps
    // the comma, giving name = a,b and size = 2. Empty input succeeds with no fields, and a
    // repeated key keeps its last value.
    size_t i = 0;
    while (i < s.size()) {
        const size_t eq = s.find('=', i);
        if (eq == std::string::npos) return false;
        const std::string key = s.substr(i, eq - i);
        std::string value;
        size_t j = eq + 1;
        if (j < s.size() && s[j] == '"') {
            ++j;
            while (j < s.size() && s[j] != '"') {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the string.
                if (s[j] == '\\' && j + 1 < s.size()) ++j;
                value += s[j++];
            }
            // The text ended before the closing quote.
            if (j >= s.size()) return false;
            ++j;
        } else {
            while (j < s.size() && s[j] != ',') value += s[j++];
        }
        (*out)[key] = value;
        // An unquoted value stops at a comma or the end by itself, so this rejects text that
        // follows a closing quote.
        if (j < s.size() && s[j] != ',') return false;
        i = j + 1;
    }
    return true;
}

// The fallback covers a missing key, an empty value and one with trailing characters: "12x" gives
// the fallback, not 12. Base 0 lets strtol take both decimal and 0x forms.
long number(const Fields& f, const char* key, long fallback)
{
    const auto it = f.find(key);
    if (it == f.end() || it->second.empty()) return fallback;
    char* end = nullptr;
    const long v = std::strtol(it->second.c_str(), &end, 0);
    return end && *end == 0 ? v : fallback;
}

// "3+7" gives {3, 7}. A part that is empty or not wholly a number is dropped without failing the
// list, and a missing key gives an empty list.
std::vector<long> id_list(const Fields& f, const char* key)
{
    std::vector<long> ids;
    const auto it = f.find(key);
    if (it == f.end()) return ids;
    const std::string& s = it->second;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find('+', i);
        if (j == std::string::npos) j = s.size();
        char* end = nullptr;
        const std::string part = s.substr(i, j - i);
        const long v = std::strtol(part.c_str(), &end, 0);
        if (end && *end == 0 && !part.empty()) ids.push_back(v);
        i = j + 1;
    }
    return ids;
}

std::string text(const Fields& f, const char* key)
{
    const auto it = f.find(key);
    return it == f.end() ? std::string() : it->second;
}

// A span as the file gives it: seg is a segment id and start is relative to that segment, so it
// has no address until span_range joins the two.
struct Span {
    long seg, start, size;
};

} // namespace

// Every failure returns before the tables are filled, so a failed parse leaves *info empty, not
// half filled. `error` may be null.
int debug_info_parse(DebugInfo* info, const char* data, size_t n, std::string* error)
{
    *info = DebugInfo{};
    std::vector<Record> records;
    size_t at = 0;
    int line_no = 0;
    while (at < n) {
        size_t end = at;
        while (end < n && data[end] != '\n') ++end;
        std::string line(data + at, end - at);
        at = end + 1;
        // Blank lines are counted too, so the number in an error matches the line in the file.
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const size_t tab = line.find_first_of("\t ");
        if (tab == std::string::npos) {
            if (error) *error = "line " + std::to_string(line_no) + ": no fields";
            return 0;
        }
        Record r;
        r.kind = line.substr(0, tab);
        if (!split_fields(line.substr(line.find_first_not_of("\t ", tab) == std::string::npos
                                          ? line.size()
                                          : line.find_first_not_of("\t ", tab)),
                          &r.fields)) {
            if (error) *error = "line " + std::to_string(line_no) + ": a field does not read as key=value";
            return 0;
        }
        records.push_back(std::move(r));
    }
    // Checked only after every line has been split, so a malformed line is reported ahead of a
    // missing version line.
    if (records.empty() || records[0].kind != "version") {
        if (error) *error = "not a debug file of ld65 (no version line)";
        return 0;
    }

    // These maps are keyed by the file's ids, which need not match positions in the vectors. They
    // are completed before anything is resolved because a record may name an id that appears
    // further down.
    std::map<long, long> seg_start;
    std::map<long, Span> spans;
    std::map<long, int> file_index, scope_index, sym_index;
    for (const Record& r : records) {
        const long id = number(r.fields, "id", -1);
        if (r.kind == "seg") {
            seg_start[id] = number(r.fields, "start", 0);
            if (text(r.fields, "name") == "ZEROPAGE") info->zeropage_start = static_cast<int>(number(r.fields, "start", -1));
        } else if (r.kind == "span") {
            spans[id] = {number(r.fields, "seg", -1), number(r.fields, "start", 0), number(r.fields, "size", 0)};
        } else if (r.kind == "file") {
            file_index[id] = static_cast<int>(info->files.size());
            info->files.push_back(text(r.fields, "name"));
        } else if (r.kind == "sym") {
            sym_index[id] = static_cast<int>(info->syms.size());
            // Imports and symbols without a val get -1, which debug_info_symbol passes over. Other
            // values are cut to 16 bits, so 0x10010 becomes 0x0010.
            const bool defined = r.fields.count("val") && text(r.fields, "type") != "imp";
            long v = number(r.fields, "val", -1);
            if (defined && r.fields.count("seg") == 0 && v >= 0) v &= 0xFFFF;
            info->syms.push_back({text(r.fields, "name"), defined ? static_cast<int>(v & 0xFFFF) : -1,
                                  static_cast<int>(number(r.fields, "size", 0))});
        } else if (r.kind == "scope") {
            scope_index[id] = static_cast<int>(info->scopes.size());
            // parent still holds the file's id here; the second pass turns it into an index.
            info->scopes.push_back({text(r.fields, "name"), static_cast<int>(number(r.fields, "parent", -1)), 0, 0, 0});
        }
    }
    // Segment start 0x0800 with span start 0x20 and size 3 gives lo 0x0820 and hi 0x0823, one past
    // the last byte. An unknown id, an empty span or a start outside 16 bits returns false and
    // leaves both outputs unset.
    auto span_range = [&](long span_id, uint16_t* lo, uint16_t* hi) {
        const auto s = spans.find(span_id);
        if (s == spans.end()) return false;
        const auto seg = seg_start.find(s->second.seg);
        if (seg == seg_start.end()) return false;
        const long a = seg->second + s->second.start;
        if (a < 0 || a > 0xFFFF || s->second.size <= 0) return false;
        *lo = static_cast<uint16_t>(a);
        *hi = static_cast<uint16_t>(std::min<long>(a + s->second.size, 0xFFFF));
        return true;
    };
    // Counts scope records in the order the first pass appended them, so each one finds its own
    // entry without going through its id.
    size_t scope_no = 0;
    for (const Record& r : records) {
        if (r.kind == "line") {
            const auto f = file_index.find(number(r.fields, "file", -1));
            if (f == file_index.end()) continue;
            // One entry is added per usable span, so a line whose code lies in two places appears
            // twice, and a line without code not at all.
            for (long span_id : id_list(r.fields, "span")) {
                DebugLine l{f->second, static_cast<int>(number(r.fields, "line", 0)), static_cast<int>(number(r.fields, "type", 0)), 0, 0};
                if (span_range(span_id, &l.start, &l.end)) info->lines.push_back(l);
            }
        } else if (r.kind == "scope") {
            DebugScope& sc = info->scopes[scope_no++];
            const auto parent = scope_index.find(sc.parent);
            sc.parent = parent == scope_index.end() ? -1 : parent->second;
            for (long span_id : id_list(r.fields, "span")) {
                uint16_t lo, hi;
                if (!span_range(span_id, &lo, &hi)) continue;
                // Equal ends mean no span has been taken yet; without this case the initial 0
                // would win every min. Later spans widen the range over any gap: 0x1000-0x1010 and
                // 0x1040-0x1050 give 0x1000-0x1050.
                if (sc.start == sc.end) {
                    sc.start = lo;
                    sc.end = hi;
                } else {
                    sc.start = std::min(sc.start, lo);
                    sc.end = std::max(sc.end, hi);
                }
            }
        } else if (r.kind == "csym") {
            DebugCSymbol c;
            c.name = text(r.fields, "name");
            const auto sc = scope_index.find(number(r.fields, "scope", -1));
            c.scope = sc == scope_index.end() ? -1 : sc->second;
            c.automatic = text(r.fields, "sc") == "auto";
            c.offset = static_cast<int>(number(r.fields, "offs", 0));
            const auto sym = sym_index.find(number(r.fields, "sym", -1));
            c.sym = sym == sym_index.end() ? -1 : sym->second;
            // Automatic locals lie at negative offsets, so the deepest one sets the size: offsets
            // -2 and -4 give 4.
            if (c.automatic && c.scope >= 0 && c.offset < 0)
                info->scopes[c.scope].locals_size = std::max(info->scopes[c.scope].locals_size, -c.offset);
            info->csyms.push_back(std::move(c));
        }
    }
    return 1;
}

// The exact pass covers all files before the last-part pass starts, so a full match later in the
// list beats an earlier file that shares only its last part. Among several of those, the first
// wins.
int debug_info_file(const DebugInfo* info, const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (size_t i = 0; i < info->files.size(); ++i)
        if (info->files[i] == path) return static_cast<int>(i);
    for (size_t i = 0; i < info->files.size(); ++i) {
        const std::string& f = info->files[i];
        const size_t s = f.rfind('/');
        if ((s == std::string::npos ? f : f.substr(s + 1)) == base) return static_cast<int>(i);
    }
    return -1;
}

std::vector<uint16_t> debug_info_line_addresses(const DebugInfo* info, int file, int line, int* actual)
{
    std::vector<uint16_t> out;
    for (int l = line; l < line + 20 && out.empty(); ++l) {
        for (int want_type : {1, 0}) {
            for (const DebugLine& d : info->lines)
                if (d.file == file && d.line == l && d.type == want_type) out.push_back(d.start);
            if (!out.empty()) break;
        }
        if (!out.empty() && actual) *actual = l;
    }
    std::sort(out.begin(), out.end());
    // unique removes only neighbouring duplicates, so the sort has to come first.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Ranges are half-open, so an address equal to `end` belongs to the next range. Of equally narrow
// ranges of one type, the earlier entry is kept.
const DebugLine* debug_info_line_at(const DebugInfo* info, uint16_t addr)
{
    const DebugLine* best = nullptr;
    for (const DebugLine& d : info->lines) {
        if (addr < d.start || addr >= d.end) continue;
        // C lines before assembly; among them the narrowest range.
        if (!best || (d.type == 1 && best->type != 1) ||
            (d.type == best->type && d.end - d.start < best->end - best->start))
            best = &d;
    }
    return best;
}

// Matches only the first address of a range, unlike debug_info_line_at, which accepts any address
// inside it.
const DebugLine* debug_info_line_start(const DebugInfo* info, uint16_t addr, int type)
{
    for (const DebugLine& d : info->lines)
        if (d.start == addr && d.type == type) return &d;
    return nullptr;
}

int debug_info_scope_at(const DebugInfo* info, uint16_t addr)
{
    int best = -1;
    for (size_t i = 0; i < info->scopes.size(); ++i) {
        const DebugScope& s = info->scopes[i];
        // Unnamed scopes are skipped so that a module's own scope is never the answer. A scope
        // without spans has start equal to end and so holds no address.
        if (s.name.empty() || addr < s.start || addr >= s.end) continue;
        if (best < 0 || s.end - s.start < info->scopes[best].end - info->scopes[best].start) best = static_cast<int>(i);
    }
    return best;
}

// The first match in file order wins, whether it carries the underscore or not.
int debug_info_symbol(const DebugInfo* info, const std::string& name)
{
    for (const DebugSym& s : info->syms)
        if (s.value >= 0 && (s.name == name || s.name == "_" + name)) return s.value;
    return -1;
}
