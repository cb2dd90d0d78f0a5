// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/ProjectManifest.h"

#include "annotation/ProjectFile.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

namespace stillwick::ProjectManifest {
namespace {

using json = nlohmann::json;
using ProjectFile::DecodingError;
using ProjectFile::Failure;

// A number, or a string, key or literal, longer than this is no part of a
// manifest: numbers and literals are short.
constexpr qint64 kMaxBareToken = 4096;
// The most one call of the read function is asked for. The consumed callback runs once for each
// read that yields bytes, so this also sets how often a reader hears of progress and can stop.
constexpr qint64 kBufferBytes = 1 << 20;

// --- Input ------------------------------------------------------------------------------

// The manifest's bytes as the parser takes them, a buffer at a time. It
// watches the length of the token being read, since the parser keeps a
// whole token in memory before it says what it was: a string past its
// limit ends the input there.
class Input {
public:
    Input(const std::function<qint64(char*, qint64)>& read, const std::function<void(qint64)>& consumed,
          qint64 stringLimit)
        : m_read(read), m_consumed(consumed), m_stringLimit(stringLimit), m_buffer(std::size_t(kBufferBytes))
    {
    }

    // Refills the buffer once it is used up, so this call may block on the file, replace the
    // buffer's contents and run the consumed callback. current() and advance() index the buffer
    // unchecked and rely on a false answer from here just before them. An end or a failure is
    // remembered in m_ended, so the read function is not called again after it.
    bool atEnd()
    {
        if (m_at < m_filled)
            return false;
        if (m_ended)
            return true;
        const qint64 got = m_read(m_buffer.data(), kBufferBytes);
        m_at = 0;
        m_filled = std::max<qint64>(got, 0);
        // A failed read looks like an ordinary end to the parser. This flag lets read() tell it
        // from a manifest that is merely cut short.
        if (got < 0)
            m_failed = true;
        if (got <= 0) {
            m_ended = true;
            return true;
        }
        m_total += got;
        // The callback gets the running total, not the size of this piece; ProjectFile's callback
        // takes the difference itself. The bytes are counted when they are read, before the parser
        // has seen them.
        if (m_consumed)
            m_consumed(m_total);
        return false;
    }

    char current() const { return m_buffer[std::size_t(m_at)]; }

    void advance()
    {
        const char c = m_buffer[std::size_t(m_at++)];
        if (m_inString) {
            // The byte after a backslash is passed over whatever it is, so an escaped quote does
            // not end the string. In "a\\" the second backslash is the escaped one, and the quote
            // after it does close the string.
            if (m_escaped)
                m_escaped = false;
            else if (c == '\\')
                m_escaped = true;
            else if (c == '"') {
                m_inString = false;
                return;
            }
            if (++m_run > m_stringLimit)
                overflow();
            return;
        }
        switch (c) {
        case '"':
            m_inString = true;
            m_escaped = false;
            m_run = 0;
            break;
        case ',':
        case ':':
        case '[':
        case ']':
        case '{':
        case '}':
        case ' ':
        case '\t':
        case '\r':
        case '\n':
            m_run = 0;
            break;
        default:
            // Anything outside strings that is neither a separator nor white space adds to one
            // run, and a separator starts it again at 0. A number of 4096 digits still passes; one
            // more digit ends the input.
            if (++m_run > kMaxBareToken)
                overflow();
        }
    }

    bool failed() const { return m_failed; }
    bool overflowed() const { return m_overflowed; }

private:
    void overflow()
    {
        m_overflowed = true;
        m_ended = true;
        // Emptying the buffer makes atEnd() fall through to m_ended and answer true at once,
        // though unread bytes were left. The parser then sees a cut-off token and stops without
        // growing it further.
        m_at = m_filled = 0;
    }

    // Both functions are held by reference: they are the arguments of read(), which outlive the
    // Input it makes on its stack.
    const std::function<qint64(char*, qint64)>& m_read;
    const std::function<void(qint64)>& m_consumed;
    const qint64 m_stringLimit;
    std::vector<char> m_buffer;
    qint64 m_at = 0;
    qint64 m_filled = 0;
    qint64 m_total = 0;
    bool m_ended = false;
    bool m_failed = false;
    bool m_overflowed = false;
    bool m_inString = false;
    bool m_escaped = false;
    // Bytes in the token so far, compared with m_stringLimit inside a string and with
    // kMaxBareToken outside one.
    qint64 m_run = 0;
};

// What the parser walks the input with; copies share the input.
class InputIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    InputIterator() = default;
    explicit InputIterator(Input* input) : m_input(input) {}
    char operator*() const { return m_input->current(); }
    InputIterator& operator++()
    {
        m_input->advance();
        return *this;
    }
    InputIterator operator++(int)
    {
        InputIterator before = *this;
        m_input->advance();
        return before;
    }
    // Equality only asks whether both sides are at the end, as a parser needs when it compares
    // with the end iterator. A default-made iterator has no input and counts as ended. Two
    // iterators in mid-input are equal wherever they were made, and comparing may read more of the
    // file.
    bool operator==(const InputIterator& other) const { return ended() == other.ended(); }
    bool operator!=(const InputIterator& other) const { return !(*this == other); }

private:
    bool ended() const { return !m_input || m_input->atEnd(); }
    Input* m_input = nullptr;
};

// --- Values -----------------------------------------------------------------------------

struct Number {
    double value = 0;
    std::optional<qint64> integer; // when it is one, as the version and counters need
};

// The first thing wrong, as the manifest's reader reports it.
struct Problem {
    enum class Kind { malformed, missing, annotations, data };
    Kind kind = Kind::malformed;
    QString detail;

    // Form errors become a DecodingError that carries the key or position; values beyond the
    // limits become a Failure that names only the part. The data case leaves the switch and
    // reaches the last throw, so no path returns.
    [[noreturn]] void raise() const
    {
        switch (kind) {
        case Kind::malformed:
            throw DecodingError(DecodingError::Kind::malformed, detail);
        case Kind::missing:
            throw DecodingError(DecodingError::Kind::missing, detail);
        case Kind::annotations:
            throw Failure::unreadable(QString::fromLatin1(Failure::annotations));
        case Kind::data:
            break;
        }
        throw Failure::unreadable(QString::fromLatin1(Failure::data));
    }
};

// Where a field stands after its latest value. For an optional field null counts as absent; for a
// required one null is wrong, so it is reported as malformed and not as missing.
enum class State : uchar { absent, present, wrong };

// Where a required field stands: missing, wrong, or fine.
std::optional<Problem> required(State state, const char* key)
{
    if (state == State::absent)
        return Problem{Problem::Kind::missing, QString::fromLatin1(key)};
    if (state == State::wrong)
        return Problem{Problem::Kind::malformed, QString::fromLatin1(key)};
    return std::nullopt;
}

// Absence is fine here, so only a value of the wrong type is a problem.
std::optional<Problem> optional(State state, const char* key)
{
    if (state == State::wrong)
        return Problem{Problem::Kind::malformed, QString::fromLatin1(key)};
    return std::nullopt;
}

// --- The walk -----------------------------------------------------------------------------

// Follows the parser through the manifest, keeping what the format names
// and skipping the rest without building it.
class Walker {
public:
    explicit Walker(const Limits& limits) : m_limits(limits) {}

    // nlohmann's SAX interface.
    bool null() { return scalar(Kind::null, {}, {}, false); }
    bool boolean(bool value) { return scalar(Kind::boolean, {}, {}, value); }
    bool number_integer(json::number_integer_t value)
    {
        return scalar(Kind::number, Number{double(value), qint64(value)}, {}, false);
    }
    bool number_unsigned(json::number_unsigned_t value)
    {
        // Above the largest qint64 the value is kept only as a double. With no integer set, such a
        // number is wrong for the version or a counter but still usable as a measure.
        Number number{double(value), std::nullopt};
        if (value <= json::number_unsigned_t(std::numeric_limits<qint64>::max()))
            number.integer = qint64(value);
        return scalar(Kind::number, number, {}, false);
    }
    bool number_float(json::number_float_t value, const json::string_t&)
    {
        Number number{value, std::nullopt};
        // A whole number written as a fraction still counts as an integer: 3.0 gives 3, while 2.5
        // gives none. The bound lies just below 2^53, up to which a double holds every whole
        // number exactly, and it keeps the cast within range.
        if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 9.0e15)
            number.integer = qint64(value);
        return scalar(Kind::number, number, {}, false);
    }
    bool string(json::string_t& value) { return scalar(Kind::string, {}, &value, false); }
    bool binary(json::binary_t&) { return scalar(Kind::other, {}, {}, false); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(json::string_t& name);
    bool parse_error(std::size_t, const std::string&, const json::exception& error)
    {
        // Returning false from a handler stops the parser. The cause is stored here and finish()
        // raises it before it looks at anything else.
        m_fatal = Problem{Problem::Kind::malformed, QString::fromUtf8(error.what())};
        return false;
    }

    Manifest finish();

private:
    enum class Kind { null, boolean, number, string, other };
    // What the value at hand is, found from the container it is in.
    enum class Slot : uchar {
        // The slot of an unknown key. stateOf() has no state for it, which makes scalar() drop a
        // plain value and open() skip a whole container.
        skip,
        version,
        pointScale,
        crop,
        captureModified,
        annotations,
        id,
        kindName,
        points,
        rects,
        text,
        number,
        oval,
        assetName,
        red,
        green,
        blue,
        lineWidth,
        filled,
        curved,
        textStyle,
        sizeScale,
    };
    // The containers being followed, innermost last. An annotation's shapes lie at root,
    // annotations, record, points, point or at root, annotations, record, rects, rect, corner. The
    // crop is a single rectangle, so its rect frame stands directly on the root.
    enum class Frame : uchar { root, annotations, record, points, point, rects, rect, corner };

    // The record being read.
    struct Record {
        AnnotationRecord record;
        QString idText;
        State id = State::absent, kind = State::absent, points = State::absent, rects = State::absent;
        State text = State::absent, number = State::absent, oval = State::absent, assetName = State::absent;
        State red = State::absent, green = State::absent, blue = State::absent, lineWidth = State::absent;
        State filled = State::absent, curved = State::absent, textStyle = State::absent, sizeScale = State::absent;
        // These three note that a limit was passed while the rest of the record is still read.
        // endRecord() turns them into problems at their place in its order of checks, so an
        // earlier fault in the same record, such as a bad id, is reported first.
        bool pointsOverBudget = false;
        bool tooManyRects = false;
        bool textOverBudget = false;
    };

    bool scalar(Kind kind, const Number& number, json::string_t* text, bool flag);
    bool open(bool object);
    bool close();
    Slot slot() const;
    State* stateOf(Slot slot);
    void recordScalar(Slot slot, Kind kind, const Number& number, json::string_t* text, bool flag);
    // A geometry value went wrong: its field is wrong, and what is left of
    // it (the frames above the record or the root, and a container being
    // opened) is skipped.
    void failGeometry(bool opening);
    void endRecord();
    void recordProblem(const Problem& problem);
    // Once a record is bad or the list is too long, nothing more is built from it, though the
    // parser still walks to the end. m_recordCount must already include the element at hand: with
    // a limit of 3, the third is stored and the fourth is not.
    bool storingRecords() const { return !m_recordProblem && m_recordCount <= m_limits.records; }

    const Limits& m_limits;
    std::vector<Frame> m_frames;
    // Stays set while the value's arrays are walked, since keys occur only in objects and those
    // are refused or skipped there. failGeometry() relies on this to find the field it must mark.
    Slot m_key = Slot::skip; // the value after a key in the root or a record
    int m_skip = 0; // containers open inside a skipped value
    int m_depth = 0;
    std::optional<Problem> m_fatal;

    Manifest m_manifest;
    State m_version = State::absent, m_pointScale = State::absent, m_crop = State::absent;
    State m_captureModified = State::absent, m_annotations = State::absent;
    bool m_sawRoot = false;

    // Geometry being read: the numbers of a point or a rectangle's corners.
    std::array<double, 4> m_numbers{};
    int m_count = 0; // numbers in the corner or point open now
    int m_corners = 0; // corners of the rectangle open now
    bool m_rectIsCrop = false;

    Record m_record;
    // Counts all elements of the list, stored or not, so that finish() can tell that there were
    // too many.
    qint64 m_recordCount = 0;
    // Points and text bytes are budgets for the whole list, not for one record.
    qint64 m_pointsUsed = 0;
    qint64 m_textUsed = 0;
    std::optional<Problem> m_recordProblem;
};

Walker::Slot Walker::slot() const
{
    switch (m_frames.back()) {
    case Frame::root:
    case Frame::record:
        return m_key;
    default:
        return Slot::skip; // the geometry frames say what they take themselves
    }
}

bool Walker::key(json::string_t& name)
{
    // Inside a skipped value the top frame is still the container around it. Without this test a
    // name in there would be looked up as one of that container's own keys.
    if (m_skip > 0)
        return true;
    const std::string_view k(name);
    // Cleared first, so that a key the tables below don't hold leaves its value marked for
    // skipping.
    m_key = Slot::skip;
    if (m_frames.back() == Frame::root) {
        if (k == "version")
            m_key = Slot::version;
        else if (k == "pointScale")
            m_key = Slot::pointScale;
        else if (k == "crop")
            m_key = Slot::crop;
        else if (k == "captureModified")
            m_key = Slot::captureModified;
        else if (k == "annotations")
            m_key = Slot::annotations;
        return true;
    }
    static const std::pair<std::string_view, Slot> recordKeys[] = {
        {"id", Slot::id},
        {"kind", Slot::kindName},
        {"points", Slot::points},
        {"rects", Slot::rects},
        {"text", Slot::text},
        {"number", Slot::number},
        {"oval", Slot::oval},
        {"assetName", Slot::assetName},
        {"red", Slot::red},
        {"green", Slot::green},
        {"blue", Slot::blue},
        {"lineWidth", Slot::lineWidth},
        {"filled", Slot::filled},
        {"curved", Slot::curved},
        {"textStyle", Slot::textStyle},
        {"sizeScale", Slot::sizeScale},
    };
    for (const auto& [known, slot] : recordKeys) {
        if (k == known) {
            m_key = slot;
            break;
        }
    }
    return true;
}

State* Walker::stateOf(Slot slot)
{
    switch (slot) {
    case Slot::version:
        return &m_version;
    case Slot::pointScale:
        return &m_pointScale;
    case Slot::crop:
        return &m_crop;
    case Slot::captureModified:
        return &m_captureModified;
    case Slot::annotations:
        return &m_annotations;
    case Slot::id:
        return &m_record.id;
    case Slot::kindName:
        return &m_record.kind;
    case Slot::points:
        return &m_record.points;
    case Slot::rects:
        return &m_record.rects;
    case Slot::text:
        return &m_record.text;
    case Slot::number:
        return &m_record.number;
    case Slot::oval:
        return &m_record.oval;
    case Slot::assetName:
        return &m_record.assetName;
    case Slot::red:
        return &m_record.red;
    case Slot::green:
        return &m_record.green;
    case Slot::blue:
        return &m_record.blue;
    case Slot::lineWidth:
        return &m_record.lineWidth;
    case Slot::filled:
        return &m_record.filled;
    case Slot::curved:
        return &m_record.curved;
    case Slot::textStyle:
        return &m_record.textStyle;
    case Slot::sizeScale:
        return &m_record.sizeScale;
    case Slot::skip:
        break;
    }
    return nullptr;
}

// Pops the geometry frames down to the record or the root and turns each into one container still
// to be closed. For points [[1,2,3]] the 3 arrives with points and point open: both are popped,
// m_skip becomes 2, and the two closing brackets bring it back to 0. With opening set, the
// container just starting has no frame yet and adds one.
void Walker::failGeometry(bool opening)
{
    int open = 0;
    while (m_frames.back() != Frame::root && m_frames.back() != Frame::record) {
        m_frames.pop_back();
        ++open;
    }
    m_skip = open + (opening ? 1 : 0);
    if (m_frames.back() == Frame::root)
        m_crop = State::wrong;
    else
        *stateOf(m_key) = State::wrong;
}

// Takes each plain value. The frame on top decides first: in the list or in geometry it is handled
// at once, and in the root or a record m_key says which field it belongs to. It returns false only
// when the manifest has no object at its root; a wrong value merely marks its field, and finish()
// or endRecord() reports it.
bool Walker::scalar(Kind kind, const Number& number, json::string_t* text, bool flag)
{
    if (m_skip > 0)
        return true;
    if (m_frames.empty()) {
        // The whole manifest is one plain value.
        m_fatal = Problem{Problem::Kind::malformed, QStringLiteral("root")};
        return false;
    }
    switch (m_frames.back()) {
    case Frame::annotations:
        ++m_recordCount;
        if (storingRecords())
            recordProblem({Problem::Kind::malformed, QStringLiteral("annotations")});
        return true;
    case Frame::points:
    case Frame::rects:
    case Frame::rect:
        failGeometry(false);
        return true;
    case Frame::point:
    case Frame::corner:
        if (kind != Kind::number || m_count >= 2) {
            failGeometry(false);
            return true;
        }
        // Two numbers for each corner, in the order they come: [[10,20],[30,40]] fills places 0 to
        // 3 with x 10, y 20, width 30 and height 40. A point leaves m_corners at 0 and uses the
        // first two. The index stays below 4 because a third number fails above and a third corner
        // fails in open().
        m_numbers[std::size_t(m_corners * 2 + m_count++)] = number.value;
        return true;
    case Frame::root:
    case Frame::record:
        break;
    }

    const Slot at = slot();
    State* state = stateOf(at);
    if (!state)
        return true; // an unknown key's plain value
    const bool isNull = kind == Kind::null;
    switch (at) {
    case Slot::version:
        *state = number.integer && kind == Kind::number ? State::present : State::wrong;
        if (*state == State::present)
            m_manifest.version = *number.integer;
        break;
    case Slot::pointScale:
        *state = kind == Kind::number ? State::present : State::wrong;
        m_manifest.pointScale = number.value;
        break;
    case Slot::crop:
        *state = isNull ? State::absent : State::wrong;
        // A later key replaces an earlier one, so a null here also takes away a crop that was read
        // before it.
        m_manifest.crop.reset();
        break;
    case Slot::captureModified:
        *state = isNull ? State::absent : kind == Kind::number ? State::present : State::wrong;
        m_manifest.captureModified.reset();
        if (*state == State::present)
            m_manifest.captureModified = number.value;
        break;
    case Slot::annotations:
        *state = State::wrong;
        break;
    default:
        if (storingRecords())
            recordScalar(at, kind, number, text, flag);
        break;
    }
    return true;
}

// Stores a plain value in the current record. The slot is always one of the record's own, since
// scalar() has already dropped unknown keys, so stateOf() gives a state. Optional fields are reset
// before they are set: a repeated key with null or a wrong type does not leave the earlier value
// behind.
void Walker::recordScalar(Slot slot, Kind kind, const Number& number, json::string_t* text, bool flag)
{
    AnnotationRecord& r = m_record.record;
    State& state = *stateOf(slot);
    const bool isNull = kind == Kind::null;
    // Only for strings: for any other kind of value the text pointer is null, so each use comes
    // after the state is known to be present.
    const auto fromText = [&] { return QString::fromUtf8(text->data(), qsizetype(text->size())); };
    switch (slot) {
    case Slot::id:
        state = kind == Kind::string ? State::present : State::wrong;
        if (state == State::present)
            m_record.idText = fromText();
        break;
    case Slot::kindName:
    case Slot::textStyle:
        state = kind == Kind::string ? State::present : State::wrong;
        if (state == State::present)
            (slot == Slot::kindName ? r.kind : r.textStyle) = fromText();
        break;
    case Slot::points:
    case Slot::rects:
        state = State::wrong;
        break;
    case Slot::text:
    case Slot::assetName: {
        state = isNull ? State::absent : kind == Kind::string ? State::present : State::wrong;
        std::optional<QString>& field = slot == Slot::text ? r.text : r.assetName;
        field.reset();
        if (state != State::present)
            break;
        if (slot == Slot::text) {
            // Counted in UTF-8 bytes before the text is converted, so text past the budget is
            // never copied into a record. Asset names do not count, and a repeated text key counts
            // each time.
            m_textUsed += qint64(text->size());
            if (m_textUsed > m_limits.textBytes) {
                m_record.textOverBudget = true;
                break;
            }
        }
        field = fromText();
        break;
    }
    case Slot::number:
        state = isNull ? State::absent : kind == Kind::number && number.integer ? State::present : State::wrong;
        r.number.reset();
        if (state == State::present)
            r.number = number.integer;
        break;
    case Slot::oval:
        state = isNull ? State::absent : kind == Kind::boolean ? State::present : State::wrong;
        r.oval.reset();
        if (state == State::present)
            r.oval = flag;
        break;
    case Slot::red:
    case Slot::green:
    case Slot::blue:
    case Slot::lineWidth:
        state = kind == Kind::number ? State::present : State::wrong;
        if (slot == Slot::red)
            r.red = number.value;
        else if (slot == Slot::green)
            r.green = number.value;
        else if (slot == Slot::blue)
            r.blue = number.value;
        else
            r.lineWidth = number.value;
        break;
    case Slot::filled:
    case Slot::curved:
        state = kind == Kind::boolean ? State::present : State::wrong;
        (slot == Slot::filled ? r.filled : r.curved) = flag;
        break;
    case Slot::sizeScale:
        state = isNull ? State::absent : kind == Kind::number ? State::present : State::wrong;
        r.sizeScale.reset();
        if (state == State::present)
            r.sizeScale = number.value;
        break;
    default:
        break;
    }
}

bool Walker::open(bool object)
{
    // Skipped containers count as well, so unknown values cannot nest without end. The format
    // itself goes six deep: root, annotations, record, rects, rect and corner.
    if (++m_depth > m_limits.depth) {
        m_fatal = Problem{Problem::Kind::malformed, QStringLiteral("nesting")};
        return false;
    }
    if (m_skip > 0) {
        // Inside a skipped value only the number of open containers matters; close() counts it
        // down again.
        ++m_skip;
        return true;
    }
    if (m_frames.empty()) {
        if (!object) {
            m_fatal = Problem{Problem::Kind::malformed, QStringLiteral("root")};
            return false;
        }
        m_sawRoot = true;
        m_frames.push_back(Frame::root);
        return true;
    }
    switch (m_frames.back()) {
    case Frame::annotations:
        ++m_recordCount;
        // The element was counted just above. Skipping it whole means that no frame is pushed for
        // it, so close() will not call endRecord().
        if (!storingRecords()) {
            m_skip = 1;
        } else if (!object) {
            recordProblem({Problem::Kind::malformed, QStringLiteral("annotations")});
            m_skip = 1;
        } else {
            m_record = Record();
            m_frames.push_back(Frame::record);
        }
        return true;
    case Frame::points:
        if (object) {
            failGeometry(true);
            return true;
        }
        m_count = 0;
        m_corners = 0;
        m_frames.push_back(Frame::point);
        return true;
    case Frame::rects:
        if (object) {
            failGeometry(true);
            return true;
        }
        m_corners = 0;
        m_count = 0;
        m_frames.push_back(Frame::rect);
        return true;
    case Frame::rect:
        if (object || m_corners >= 2) {
            failGeometry(true);
            return true;
        }
        m_count = 0;
        m_frames.push_back(Frame::corner);
        return true;
    case Frame::point:
    case Frame::corner:
        failGeometry(true);
        return true;
    case Frame::root:
    case Frame::record:
        break;
    }

    const Slot at = slot();
    State* state = stateOf(at);
    if (!state || (m_frames.back() == Frame::record && !storingRecords())) {
        m_skip = 1;
        return true;
    }
    switch (at) {
    case Slot::crop:
        if (object) {
            m_crop = State::wrong;
            m_skip = 1;
            return true;
        }
        m_crop = State::present;
        // The crop and an annotation's rectangles share the rect and corner frames; this flag
        // tells close() where the finished one goes.
        m_rectIsCrop = true;
        m_corners = 0;
        m_count = 0;
        m_frames.push_back(Frame::rect);
        return true;
    case Slot::annotations:
        if (object) {
            m_annotations = State::wrong;
            m_skip = 1;
            return true;
        }
        // A second list replaces the first, as a later key does.
        m_annotations = State::present;
        // The budgets and any problem found in the earlier list go with its records, so only the
        // last list is judged.
        m_manifest.records.clear();
        m_recordProblem.reset();
        m_recordCount = 0;
        m_pointsUsed = 0;
        m_textUsed = 0;
        m_frames.push_back(Frame::annotations);
        return true;
    case Slot::points:
        if (object) {
            m_record.points = State::wrong;
            m_skip = 1;
            return true;
        }
        m_record.points = State::present;
        // A repeated points key replaces the earlier points, so their share of the budget is given
        // back before they are cleared. If 100 were used and 40 of them belong to this record, the
        // count goes on from 60.
        m_pointsUsed -= m_record.record.points.size();
        m_record.record.points.clear();
        m_record.pointsOverBudget = false;
        m_frames.push_back(Frame::points);
        return true;
    case Slot::rects:
        if (object) {
            m_record.rects = State::wrong;
            m_skip = 1;
            return true;
        }
        m_record.rects = State::present;
        m_record.record.rects.clear();
        m_record.tooManyRects = false;
        m_rectIsCrop = false;
        m_frames.push_back(Frame::rects);
        return true;
    default:
        // Any other known key holds a plain value.
        *state = State::wrong;
        m_skip = 1;
        return true;
    }
}

// Ends the innermost container. Its frame is popped before its contents are judged, so when
// failGeometry() is called from here it counts only the containers still open around it. For
// points [[1]] the inner one is gone already, m_skip becomes 1, and the outer bracket ends the
// skip.
bool Walker::close()
{
    --m_depth;
    if (m_skip > 0) {
        --m_skip;
        return true;
    }
    const Frame frame = m_frames.back();
    m_frames.pop_back();
    switch (frame) {
    case Frame::root:
    case Frame::annotations:
    case Frame::points:
    case Frame::rects:
        break;
    case Frame::record:
        endRecord();
        break;
    case Frame::point:
        if (m_count != 2) {
            failGeometry(false);
            break;
        }
        // Past the budget points are still checked for form but no longer kept, so memory stays
        // bounded however long the list is.
        if (m_pointsUsed >= m_limits.points) {
            m_record.pointsOverBudget = true;
            break;
        }
        ++m_pointsUsed;
        m_record.record.points.append(QPointF(m_numbers[0], m_numbers[1]));
        break;
    case Frame::corner:
        if (m_count != 2) {
            failGeometry(false);
            break;
        }
        ++m_corners;
        break;
    case Frame::rect: {
        if (m_corners != 2) {
            failGeometry(false);
            break;
        }
        // The second pair is a width and a height, not the opposite corner, matching what
        // encodeRect() in ProjectFile.cpp writes.
        const QRectF rect(m_numbers[0], m_numbers[1], m_numbers[2], m_numbers[3]);
        if (m_rectIsCrop) {
            m_manifest.crop = rect;
        } else if (m_record.record.rects.size() >= m_limits.rectsPerRecord) {
            m_record.tooManyRects = true;
        } else {
            m_record.record.rects.append(rect);
        }
        break;
    }
    }
    return true;
}

void Walker::recordProblem(const Problem& problem)
{
    // The first problem wins. Later ones would not reach here in any case, since storingRecords()
    // is false from now on; the half-read record is dropped to free what it holds.
    if (!m_recordProblem)
        m_recordProblem = problem;
    m_record = Record();
}

// Judges a record once its object has closed, because keys may come in any order and may repeat.
// The checks run in a fixed order, so which fault is reported does not depend on the order of the
// keys. A record is added only if it passes all of them.
void Walker::endRecord()
{
    Record& r = m_record;
    const auto firstProblem = [&]() -> std::optional<Problem> {
        if (auto problem = required(r.id, "id"))
            return problem;
        r.record.id = QUuid::fromString(r.idText);
        // fromString() gives the null id for text it cannot parse. The null id written out in full
        // is still accepted, and comparing the text tells the two apart.
        if (r.record.id.isNull() && r.idText != QUuid().toString(QUuid::WithoutBraces))
            return Problem{Problem::Kind::malformed, QStringLiteral("id")};
        if (auto problem = required(r.kind, "kind"))
            return problem;
        if (auto problem = required(r.points, "points"))
            return problem;
        if (r.pointsOverBudget)
            return Problem{Problem::Kind::annotations, QStringLiteral("points")};
        if (auto problem = required(r.rects, "rects"))
            return problem;
        if (r.tooManyRects)
            return Problem{Problem::Kind::annotations, QStringLiteral("rects")};
        for (const auto& [state, key] : {std::pair{r.text, "text"}, std::pair{r.number, "number"},
                                         std::pair{r.oval, "oval"}, std::pair{r.assetName, "assetName"}}) {
            if (auto problem = optional(state, key))
                return problem;
        }
        if (r.textOverBudget)
            return Problem{Problem::Kind::annotations, QStringLiteral("text")};
        for (const auto& [state, key] :
             {std::pair{r.red, "red"}, std::pair{r.green, "green"}, std::pair{r.blue, "blue"},
              std::pair{r.lineWidth, "lineWidth"}, std::pair{r.filled, "filled"}, std::pair{r.curved, "curved"},
              std::pair{r.textStyle, "textStyle"}}) {
            if (auto problem = required(state, key))
                return problem;
        }
        return optional(r.sizeScale, "sizeScale");
    };
    if (const std::optional<Problem> problem = firstProblem()) {
        recordProblem(*problem);
        return;
    }
    m_manifest.records.append(std::move(r.record));
    m_record = Record();
}

// Turns what the walk gathered into a manifest or throws the first problem: a stopped parse, then
// the root's fields in the order listed, then the records. The manifest is moved out, so this may
// be called only once.
Manifest Walker::finish()
{
    if (m_fatal)
        m_fatal->raise();
    if (!m_sawRoot)
        Problem{Problem::Kind::malformed, QStringLiteral("root")}.raise();
    for (const std::optional<Problem>& problem :
         {required(m_version, "version"), required(m_pointScale, "pointScale"), optional(m_crop, "crop"),
          optional(m_captureModified, "captureModified"), required(m_annotations, "annotations")}) {
        if (problem)
            problem->raise();
    }
    // The version decides before the records: a newer project may hold
    // records this reader does not know.
    if (m_manifest.version > 1) {
        m_manifest.records.clear();
        return std::move(m_manifest);
    }
    // Comes before the record problem: a list that is both too long and holds a malformed record
    // is reported as unreadable annotations.
    if (m_recordCount > m_limits.records)
        Problem{Problem::Kind::annotations, QStringLiteral("records")}.raise();
    if (m_recordProblem)
        m_recordProblem->raise();
    return std::move(m_manifest);
}

} // namespace

// Drives the parse: the parser pulls bytes through Input and pushes what it finds into Walker, so
// neither the text nor a JSON tree is ever held whole. An exception thrown by the consumed
// callback, such as a cancelled read, passes out through here.
Manifest read(const std::function<qint64(char*, qint64)>& read, const std::function<void(qint64)>& consumed,
              const Limits& limits)
{
    Input input(read, consumed, limits.stringBytes);
    Walker walker(limits);
    // The result is not needed, since the walker keeps the reason whenever the parse stops early.
    json::sax_parse(InputIterator(&input), InputIterator(), &walker);
    // Asked before finish(): a failed read or an overlong token cuts the input short, and the
    // walker would otherwise report that as malformed JSON.
    if (input.failed() || input.overflowed())
        Problem{Problem::Kind::data, {}}.raise();
    return walker.finish();
}

} // namespace stillwick::ProjectManifest
