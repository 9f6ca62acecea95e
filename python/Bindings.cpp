// The engine's calls as the extension module ondrel._ondrel. Each function hands its arguments to one
// engine call and its answer back as plain Python values (tuples, lists, str); the package around it
// (ondrel/__init__.py) gives them names, result classes and the manual's words. Work on long inputs
// runs without the GIL, a block at a time, with a look for Ctrl-C between blocks.
#include "cards/BrandFile.h"
#include "cards/Brands.h"
#include "cards/CardDisplay.h"
#include "cards/CardEntry.h"
#include "cards/CardGenerator.h"
#include "cards/CardNumber.h"
#include "cards/CardRecords.h"
#include "cards/ScanRun.h"
#include "cards/WideTextScan.h"
#include "checker/QxOndrel.h"
#include "checker/RunTime.h"
#include "files/MaskRun.h"
#include "files/PathWalk.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace py = pybind11;

namespace ondrel::python {

namespace {

// Bytes of one text masked between two looks for Ctrl-C: a few milliseconds of work. Numbers of a
// list detected or masked a block at a time: few enough that a block's texts, taken out of their
// objects with the GIL held, are still in the cache when the engine reads them without it.
constexpr std::size_t kMaskBlockBytes = std::size_t { 1 } << 20;
constexpr std::size_t kItemsPerBlock = std::size_t { 1 } << 10;

// A number text the engine will not take as digits, with the engine's words for why.
class ENumberTextError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A choice the engine refuses: a brand not in the table, a length the brand lacks.
class EChoiceError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The table a call works with. The built-in one lives as long as the program; one read from a file
// is shared by every Python object that holds it.
struct TTableRef
{
    std::shared_ptr<const TBrandTable> Table;
};

std::shared_ptr<const TBrandTable> BuiltinTable()
{
    static const std::shared_ptr<const TBrandTable> builtin(&TBrandTable::Builtin(), [](const TBrandTable*) {});
    return builtin;
}

std::shared_ptr<const TBrandTable> TableOf(const std::optional<TTableRef>& table)
{
    return table ? table->Table : BuiltinTable();
}

void RaiseIfSignalled()
{
    if (PyErr_CheckSignals() != 0)
        throw py::error_already_set();
}

// The bytes of a str (as UTF-8) or of a bytes object, valid while the object lives.
std::string_view TextOf(py::handle object, const char* what)
{
    if (PyUnicode_Check(object.ptr())) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(object.ptr(), &size);
        if (!data)
            throw py::error_already_set();
        return { data, static_cast<std::size_t>(size) };
    }
    if (PyBytes_Check(object.ptr()))
        return { PyBytes_AS_STRING(object.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(object.ptr())) };
    throw py::type_error(std::string(what) + " must be str or bytes, not " + Py_TYPE(object.ptr())->tp_name);
}

py::object Steal(PyObject* object)
{
    if (!object)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(object);
}

// The same type as the input: a str for a str (the masked bytes are UTF-8 still, only digits change).
py::object SameType(bool asStr, const std::string& bytes)
{
    if (asStr)
        return Steal(PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "strict"));
    return Steal(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
}

// The Python values of a detection, made once a table for the brands' names and the reasons.
class TDetectionValues
{
public:
    explicit TDetectionValues(const TBrandTable& table) : m_table(table)
    {
        for (const TBrand& brand : table.Brands())
            m_names.push_back(py::str(brand.Name));
        for (const char* reason : { "ok", "characters", "unknown-brand", "length" })
            m_reasons.push_back(py::str(reason));
        for (char digit = '0'; digit <= '9'; ++digit)
            m_luhn.push_back(py::str(std::string("luhn:") + digit));
    }

    py::object Brand(const TDetection& detection) const
    {
        return detection.Brand ? m_names[m_table.IndexOf(*detection.Brand)] : py::none();
    }

    py::object Reason(const TDetection& detection) const
    {
        if (detection.Reason == TDetectReason::Luhn)
            return m_luhn[static_cast<std::size_t>(detection.RightDigit - '0')];
        return m_reasons[static_cast<std::size_t>(detection.Reason)];
    }

    // One tuple for each different answer, shared by every number that gets it (a tuple cannot
    // change): a million answers then cost a million references, not a million objects.
    py::object Tuple(const TDetection& detection)
    {
        const std::size_t brand = detection.Brand ? m_table.IndexOf(*detection.Brand) + 1 : 0;
        const std::size_t reason = detection.Reason == TDetectReason::Luhn
            ? 4 + static_cast<std::size_t>(detection.RightDigit - '0')
            : static_cast<std::size_t>(detection.Reason);
        const std::size_t key = (brand * 16 + reason) * 2 + (detection.Valid ? 1 : 0);
        if (key >= m_tuples.size())
            m_tuples.resize(key + 1);
        py::object& tuple = m_tuples[key];
        if (!tuple)
            tuple = py::make_tuple(Brand(detection), py::bool_(detection.Valid), Reason(detection));
        return tuple;
    }

private:
    const TBrandTable& m_table;
    std::vector<py::object> m_names;
    std::vector<py::object> m_reasons;
    std::vector<py::object> m_luhn;
    std::vector<py::object> m_tuples;
};

std::string NumberDigitsOrRaise(std::string_view text)
{
    const TNumberDigits digits = ReadDigits(text, TSeparators::BlanksAndDashes);
    const std::string_view problem = NumberTextProblem(digits);
    if (!problem.empty())
        throw ENumberTextError(py::repr(py::str(std::string(text))).cast<std::string>() + " " + std::string(problem));
    return std::string(digits.Leading());
}

// Every item of a list or tuple, read a block at a time: the texts are taken with the GIL held,
// `work` runs on the block without it, `answer` turns each result into a Python value.
template<class TResult, class TWork, class TAnswer>
py::list EachInBlocks(const py::sequence& items, TWork work, TAnswer answer)
{
    const auto count = static_cast<std::size_t>(py::len(items));
    py::list answers(count);
    std::vector<std::string_view> texts;
    std::vector<TResult> results;
    for (std::size_t start = 0; start < count; start += kItemsPerBlock) {
        const std::size_t end = std::min(count, start + kItemsPerBlock);
        texts.clear();
        for (std::size_t i = start; i < end; ++i)
            texts.push_back(TextOf(PySequence_Fast_GET_ITEM(items.ptr(), static_cast<Py_ssize_t>(i)), "each item"));
        results.resize(texts.size());
        {
            py::gil_scoped_release unlocked;
            for (std::size_t i = 0; i < texts.size(); ++i)
                results[i] = work(texts[i]);
        }
        for (std::size_t i = start; i < end; ++i)
            PyList_SET_ITEM(answers.ptr(), static_cast<Py_ssize_t>(i), answer(results[i - start]).release().ptr());
        RaiseIfSignalled();
    }
    return answers;
}

// PySequence_Fast on a list or tuple is the object itself; EachInBlocks reads it without copies.
py::sequence ListOrTuple(const py::object& items)
{
    if (!PyList_Check(items.ptr()) && !PyTuple_Check(items.ptr()))
        throw py::type_error(std::string("expected a list or tuple, not ") + Py_TYPE(items.ptr())->tp_name);
    return py::reinterpret_borrow<py::sequence>(items);
}

TMaskKeep KeepOf(const std::string& keep)
{
    if (keep == "first6,last4")
        return TMaskKeep::First6Last4;
    if (keep == "last4")
        return TMaskKeep::Last4;
    throw EChoiceError("keep is first6,last4 or last4, not " + keep);
}

std::string MaskAll(std::string_view text, TMaskKeep keep, const TBrandTable& table)
{
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
        // Perhaps UTF-16 without a byte-order mark: the stream masker reads that too.
        TWideTextMasker masker(keep, table);
        std::string out;
        out.reserve(text.size());
        masker.Feed(text, out);
        masker.Finish(out);
        return out;
    }
    std::string out(text.size(), '\0');
    TMemoryMasker masker(text, out.data(), keep, table);
    while (masker.Step(text.size())) { }
    return out;
}

// A new result of many megabytes is memory the kernel has never handed out: written in 4 KiB pages, a
// fault each, the faults cost as much as the masking. Huge pages, where the system gives them on
// request, take 512 times fewer.
void AskForHugePages(char* data, std::size_t size)
{
    constexpr std::uintptr_t kHuge = std::uintptr_t { 2 } << 20;
    if (size < 4 * kHuge)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // only advice: a refusal is fine
}

// Masks text into out (as many bytes) without the GIL, a block at a time, with a look for Ctrl-C
// between blocks.
// Bytes that hold a NUL may hold UTF-16 without a byte-order mark: masked by the stream masker,
// which reads that too (and, like the one in memory, changes no byte but hidden digits).
void MaskWideInto(std::string_view text, char* out, TMaskKeep keep, const TBrandTable& table)
{
    TWideTextMasker masker(keep, table);
    std::string masked;
    masked.reserve(text.size());
    for (std::size_t start = 0; start < text.size(); start += kMaskBlockBytes) {
        {
            py::gil_scoped_release unlocked;
            masker.Feed(text.substr(start, kMaskBlockBytes), masked);
        }
        RaiseIfSignalled();
    }
    masker.Finish(masked);
    if (masked.size() != text.size())
        throw std::logic_error("mask changed the length of the text");
    std::memcpy(out, masked.data(), masked.size());
}

void MaskInto(std::string_view text, char* out, TMaskKeep keep, const TBrandTable& table)
{
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
        MaskWideInto(text, out, keep, table);
        return;
    }
    AskForHugePages(out, text.size());
    TMemoryMasker masker(text, out, keep, table);
    for (;;) {
        bool more = false;
        {
            py::gil_scoped_release unlocked;
            more = masker.Step(kMaskBlockBytes);
        }
        if (!more)
            return;
        RaiseIfSignalled();
    }
}

// A block of answers made by work without the GIL, then made Python values by value(i) with it:
// list(generate(...)) takes the blocks without a line of Python in between.
template<class TWork, class TValue> py::list MadeInBlock(std::size_t count, TWork work, TValue value)
{
    {
        py::gil_scoped_release unlocked;
        work();
    }
    RaiseIfSignalled();
    py::list values(count);
    for (std::size_t i = 0; i < count; ++i)
        PyList_SET_ITEM(values.ptr(), static_cast<Py_ssize_t>(i), value(i).release().ptr());
    return values;
}

// Numbers of one brand and length from a seed: the draws ondrel-cli generate makes for that seed.
class TGeneratorObject
{
public:
    TGeneratorObject(
        const std::optional<TTableRef>& table, const std::string& brand, std::optional<int> length, std::uint64_t seed)
        : m_table(TableOf(table))
    {
        const TBrand& found = BrandNamed(*m_table, brand);
        try {
            m_generator.emplace(*m_table, found, length.value_or(found.UsualLength()), seed);
        } catch (const std::invalid_argument& e) {
            throw EChoiceError(e.what());
        }
    }

    int Length() const { return m_generator->Length(); }
    std::uint64_t Population() const { return m_generator->Population(); }

    py::list Block(std::size_t count)
    {
        const auto length = static_cast<std::size_t>(m_generator->Length());
        m_buffer.resize(count * length);
        return MadeInBlock(
            count, [&] { m_generator->Write(m_buffer.data(), count, {}, {}); },
            [&](std::size_t i) {
                return Steal(
                    PyUnicode_FromStringAndSize(m_buffer.data() + i * length, static_cast<Py_ssize_t>(length)));
            });
    }

private:
    std::shared_ptr<const TBrandTable> m_table;
    std::optional<TCardGenerator> m_generator;
    std::vector<char> m_buffer;
};

// Records of a BIN pattern, of unique numbers, or with an expiry and a code: (brand, number,
// expiry, code) tuples, the brand None where no brand claims the number.
class TRecordsObject
{
public:
    TRecordsObject(
        const std::optional<TTableRef>& table, const TCardRecordChoice& choice, std::uint64_t seed, std::uint64_t count)
        : m_table(TableOf(table))
    {
        m_records.emplace(*m_table, choice, seed, count, LocalYearMonth());
    }

    py::list Block(std::size_t count)
    {
        m_buffer.resize(count);
        const auto length = static_cast<std::size_t>(m_records->Length());
        return MadeInBlock(
            count,
            [&] {
                for (TCardRecord& record : m_buffer)
                    m_records->Next(record);
            },
            [&](std::size_t i) -> py::object {
                const TCardRecord& record = m_buffer[i];
                py::object brand = record.Brand ? py::object(py::str(record.Brand->Name)) : py::object(py::none());
                return py::make_tuple(brand, py::str(record.Number, length), py::str(record.Expiry, 5),
                    py::str(record.Code, static_cast<std::size_t>(record.CodeSize)));
            });
    }

private:
    std::shared_ptr<const TBrandTable> m_table;
    std::optional<TCardRecords> m_records;
    std::vector<TCardRecord> m_buffer;
};

// A finding or a file not read, as the scan hands it on: plain bytes, made into Python values only
// with the GIL held.
struct TScanItem
{
    bool NotRead = false;
    std::string Name;
    std::uint64_t Offset = 0;
    std::uint64_t Line = 0;
    std::uint64_t Column = 0;
    const TBrand* Brand = nullptr;
    std::string Masked;
    std::string Number; // with show_numbers only
    std::string Reason;

    std::size_t Bytes() const
    {
        return sizeof(TScanItem) + Name.size() + Masked.size() + Number.size() + Reason.size();
    }

    static TScanItem Of(std::string_view name, const TCardFinding& finding, bool showNumbers)
    {
        TScanItem item;
        item.Name = name;
        item.Offset = finding.Offset;
        item.Line = finding.Line;
        item.Column = finding.Column;
        item.Brand = finding.Brand;
        AppendMasked(item.Masked, finding.Text, TMaskKeep::First6Last4);
        if (showNumbers)
            item.Number = finding.Text;
        return item;
    }

    static TScanItem NotReadOf(std::string_view name, std::string_view reason)
    {
        TScanItem item;
        item.NotRead = true;
        item.Name = name;
        item.Reason = reason;
        return item;
    }
};

// A name from the file system or an archive as Python's own file names are: undecodable bytes kept
// as surrogates (os.fsdecode).
py::object NameOf(const std::string& name)
{
    return Steal(PyUnicode_DecodeFSDefaultAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
}

// (path, line, column, brand, masked, number or None) for a finding, (path, reason) for a file not
// read. The findings of one stream share its path's str object and those of one brand its name's:
// fewer objects to make, and pickle (a Dask worker's answers) writes each of them once.
class TItemValues
{
public:
    py::object Of(const TScanItem& item, bool showNumbers)
    {
        if (item.NotRead)
            return py::make_tuple(NameOf(item.Name), NameOf(item.Reason));
        if (!m_name || item.Name != m_nameBytes) {
            m_nameBytes = item.Name;
            m_name = NameOf(item.Name);
        }
        if (item.Brand != m_brand) {
            m_brand = item.Brand;
            m_brandName = py::str(item.Brand->Name);
        }
        return py::make_tuple(m_name, item.Line, item.Column, m_brandName, item.Masked,
            showNumbers ? py::object(py::str(item.Number)) : py::object(py::none()));
    }

    // A finding of a piece scanned apart, with its offset in the file after the rest, which
    // ondrel.dask hands back to PieceLines to count its line.
    py::object WithOffset(const TScanItem& item, bool showNumbers)
    {
        py::object values = Of(item, showNumbers);
        if (item.NotRead)
            return values;
        return Steal(PySequence_Concat(values.ptr(), py::make_tuple(item.Offset).ptr()));
    }

private:
    std::string m_nameBytes;
    py::object m_name;
    const TBrand* m_brand = nullptr;
    py::object m_brandName;
};

class TItemSink : public IScanSink
{
public:
    TItemSink(std::vector<TScanItem>& items, bool showNumbers) : m_items(items), m_showNumbers(showNumbers) { }

    void Finding(std::string_view name, const TCardFinding& finding) override
    {
        m_items.push_back(TScanItem::Of(name, finding, m_showNumbers));
    }

    void NotRead(std::string_view name, std::string_view reason) override
    {
        m_items.push_back(TScanItem::NotReadOf(name, reason));
    }

private:
    std::vector<TScanItem>& m_items;
    bool m_showNumbers;
};

// The items of one piece of a file scanned apart, and what its line count says to the pieces after it.
class TPieceSink : public TItemSink
{
public:
    using TItemSink::TItemSink;

    void PieceStart(std::uint64_t restart) override { Restart = restart; }
    void PieceEnd(std::uint64_t lineEnds, std::uint64_t lineStart, std::uint64_t continuations) override
    {
        (void)continuations; // the module's findings count columns in bytes only
        LineEnds = lineEnds;
        LineStart = lineStart;
    }

    std::optional<std::uint64_t> Restart;
    std::optional<std::uint64_t> LineEnds;
    std::uint64_t LineStart = 0;
};

std::set<std::string> IgnoredOf(const std::vector<std::string>& numbers)
{
    std::set<std::string> ignored;
    for (const std::string& number : numbers)
        ignored.insert(NumberDigitsOrRaise(number));
    return ignored;
}

// A scan run on a thread of its own, started at the first look: the engine works without the GIL and
// hands its results through a queue of a few hundred kilobytes; Python takes them a block at a time.
// A close, Ctrl-C or the object's end stops the run and joins its thread.
class TScanObject
{
public:
    TScanObject(std::vector<std::string> paths, unsigned jobs, std::vector<std::string> excludes, bool follow,
        const std::optional<TTableRef>& table, bool showNumbers, const std::vector<std::string>& ignore,
        std::uint64_t maxExpansion, std::uint64_t pieceSize)
        : m_table(TableOf(table)), m_ignored(IgnoredOf(ignore)), m_showNumbers(showNumbers)
    {
        m_options.Paths = std::move(paths);
        m_options.Excludes = std::move(excludes);
        m_options.Follow = follow;
        m_options.Jobs = jobs != 0 ? jobs : std::max(1U, std::thread::hardware_concurrency());
        m_options.Table = m_table.get();
        m_options.Ignored = &m_ignored;
        m_options.MaxExpansion = maxExpansion;
        if (pieceSize != 0)
            m_options.PieceSize = pieceSize;
        m_options.Stopped = [this] { return m_stop.load(std::memory_order_relaxed); };
    }

    TScanObject(const TScanObject&) = delete;
    TScanObject& operator=(const TScanObject&) = delete;

    ~TScanObject() { Stop(); }

    // Up to count items in order; an empty list once the run is over.
    py::list Next(std::size_t count)
    {
        if (!m_thread.joinable() && !m_finished)
            m_thread = std::thread([this] { Run(); });
        std::vector<TScanItem> taken;
        bool over = false;
        for (;;) {
            {
                py::gil_scoped_release unlocked;
                std::unique_lock lock(m_mutex);
                m_changed.wait_for(lock, kQueueWait, [&] { return !m_items.empty() || m_done; });
                while (!m_items.empty() && taken.size() < count) {
                    m_bytes -= m_items.front().Bytes();
                    taken.push_back(std::move(m_items.front()));
                    m_items.pop_front();
                }
                over = m_done && m_items.empty();
            }
            m_changed.notify_all();
            if (!taken.empty() || over)
                break;
            if (PyErr_CheckSignals() != 0) {
                Close();
                throw py::error_already_set();
            }
        }
        if (over && taken.empty()) {
            Close();
            if (m_failure)
                std::rethrow_exception(std::exchange(m_failure, nullptr));
        }
        py::list values(taken.size());
        for (std::size_t i = 0; i < taken.size(); ++i)
            PyList_SET_ITEM(
                values.ptr(), static_cast<Py_ssize_t>(i), m_values.Of(taken[i], m_showNumbers).release().ptr());
        return values;
    }

    // Stops the run, if it goes on, and joins its thread, without the GIL.
    void Close()
    {
        py::gil_scoped_release unlocked;
        Stop();
    }

private:
    static constexpr std::size_t kQueueBytes = std::size_t { 256 } << 10;
    static constexpr auto kQueueWait = std::chrono::milliseconds(100);

    class TSink : public IScanSink
    {
    public:
        explicit TSink(TScanObject& owner) : m_owner(owner) { }
        void Finding(std::string_view name, const TCardFinding& finding) override
        {
            m_owner.Push(TScanItem::Of(name, finding, m_owner.m_showNumbers));
        }
        void NotRead(std::string_view name, std::string_view reason) override
        {
            m_owner.Push(TScanItem::NotReadOf(name, reason));
        }

    private:
        TScanObject& m_owner;
    };

    void Stop()
    {
        m_stop = true;
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        m_finished = true;
    }

    void Run()
    {
        try {
            TSink sink(*this);
            RunCardScan(m_options, sink);
        } catch (...) {
            m_failure = std::current_exception();
        }
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
    }

    // Waits for room, looking at the stop request; after a stop the item is dropped.
    void Push(TScanItem&& item)
    {
        std::unique_lock lock(m_mutex);
        while (!m_items.empty() && m_bytes + item.Bytes() > kQueueBytes) {
            if (m_stop.load(std::memory_order_relaxed))
                return;
            m_changed.wait_for(lock, kQueueWait);
        }
        m_bytes += item.Bytes();
        m_items.push_back(std::move(item));
        lock.unlock();
        m_changed.notify_all();
    }

    std::shared_ptr<const TBrandTable> m_table;
    std::set<std::string> m_ignored;
    bool m_showNumbers;
    TScanRunOptions m_options;
    std::atomic<bool> m_stop { false };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<TScanItem> m_items;
    std::size_t m_bytes = 0;
    bool m_done = false;
    bool m_finished = false;
    TItemValues m_values; // with the GIL only
    std::exception_ptr m_failure; // written by the run's thread before m_done, read after the join
    std::thread m_thread;
};

} // namespace

} // namespace ondrel::python

using namespace ondrel;
using namespace ondrel::python;

PYBIND11_MODULE(_ondrel, m)
{
    m.doc() = "The Ondrel engine's calls; use the ondrel package, which names and documents them.";

    static py::exception<void> error(m, "Error", PyExc_ValueError);
    py::register_exception<ENumberTextError>(m, "NumberTextError", error.ptr());
    static py::exception<EChoiceError> choiceError(m, "ChoiceError", error.ptr());
    // A brand the table lacks is the same wrong choice, whichever engine call finds it.
    py::register_exception_translator([](std::exception_ptr raised) {
        try {
            if (raised)
                std::rethrow_exception(raised);
        } catch (const EChoiceError& e) {
            PyErr_SetString(choiceError.ptr(), e.what());
        } catch (const ECardRecordError& e) {
            PyErr_SetString(choiceError.ptr(), e.what());
        }
    });
    py::register_exception<EBrandFileError>(m, "BrandFileError", error.ptr());
    py::register_exception<EBrandTableError>(m, "BrandTableError", error.ptr());
    py::register_exception<EConvertError>(m, "CheckerError", error.ptr());

    py::class_<TTableRef>(m, "Table")
        .def_static("load",
            [](const std::string& path) {
                return TTableRef { std::make_shared<const TBrandTable>(LoadBrandTable(path)) };
            })
        .def_static("builtin", [] { return TTableRef { BuiltinTable() }; })
        .def("brand_file_text", [](const TTableRef& self) { return BrandFileText(*self.Table); })
        .def("brands", [](const TTableRef& self) {
            py::list brands;
            for (const TBrand& brand : self.Table->Brands()) {
                brands.append(py::make_tuple(brand.Name, PatternTexts(brand), BrandLengths(brand), brand.Luhn,
                    brand.Gaps, brand.CodeName, brand.CodeSize));
            }
            return brands;
        });

    m.def(
        "detect",
        [](py::object number, std::optional<TTableRef> table) {
            const std::shared_ptr<const TBrandTable> brands = TableOf(table);
            return TDetectionValues(*brands).Tuple(brands->Detect(TextOf(number, "number")));
        },
        py::arg("number"), py::arg("table") = py::none());

    m.def(
        "detect_many",
        [](py::object numbers, std::optional<TTableRef> table) {
            const std::shared_ptr<const TBrandTable> brands = TableOf(table);
            TDetectionValues values(*brands);
            return EachInBlocks<TDetection>(
                ListOrTuple(numbers), [&](std::string_view text) { return brands->Detect(text); },
                [&](const TDetection& detection) -> py::object { return values.Tuple(detection); });
        },
        py::arg("numbers"), py::arg("table") = py::none());

    m.def(
        "detect_partial",
        [](py::object prefix, std::optional<TTableRef> table) {
            const TPartialAnswer answer = TableOf(table)->Partial(TextOf(prefix, "prefix"));
            std::vector<std::string> names;
            for (const TBrand* brand : answer.Brands)
                names.push_back(brand->Name);
            return py::make_tuple(names, answer.PotentiallyValid);
        },
        py::arg("prefix"), py::arg("table") = py::none());

    m.def(
        "validate_cvv",
        [](py::object code, std::optional<std::string> brand, std::optional<TTableRef> table) {
            const std::shared_ptr<const TBrandTable> brands = TableOf(table);
            return CodeValid(TextOf(code, "code"), brand ? &BrandNamed(*brands, *brand) : nullptr);
        },
        py::arg("code"), py::arg("brand") = py::none(), py::arg("table") = py::none());

    m.def(
        "validate_expiry", [](py::object text) { return ExpiryValid(TextOf(text, "text"), LocalYearMonth()); },
        py::arg("text"));

    m.def(
        "format",
        [](py::object number, bool mask, std::optional<TTableRef> table) {
            const std::string digits = NumberDigitsOrRaise(TextOf(number, "number"));
            const TBrand* brand = TableOf(table)->BrandOfDigits(digits);
            const std::span<const int> gaps = brand ? std::span<const int>(brand->Gaps) : std::span<const int>();
            return GroupDigits(mask ? MaskDigits(digits) : digits, gaps);
        },
        py::arg("number"), py::arg("mask") = false, py::arg("table") = py::none());

    m.def(
        "complete",
        [](py::object digits) {
            std::string body = NumberDigitsOrRaise(TextOf(digits, "digits"));
            body += LuhnCheckDigit(body);
            return body;
        },
        py::arg("digits"));

    m.def(
        "mask",
        [](py::object text, const std::string& keep, std::optional<TTableRef> table) {
            const std::string_view bytes = TextOf(text, "text");
            const TMaskKeep kept = KeepOf(keep);
            const std::shared_ptr<const TBrandTable> brands = TableOf(table);
            const auto size = static_cast<Py_ssize_t>(bytes.size());
            // The result is made once and masked in place: bytes, and an ASCII str, whose UTF-8 is its
            // own one-byte buffer, take their masked bytes as they are (only digits change, to '*').
            if (!PyUnicode_Check(text.ptr())) {
                py::object masked = Steal(PyBytes_FromStringAndSize(nullptr, size));
                MaskInto(bytes, PyBytes_AS_STRING(masked.ptr()), kept, *brands);
                return masked;
            }
            if (PyUnicode_IS_ASCII(text.ptr())) {
                py::object masked = Steal(PyUnicode_New(size, 127));
                MaskInto(bytes, reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(masked.ptr())), kept, *brands);
                return masked;
            }
            std::string out(bytes.size(), '\0');
            MaskInto(bytes, out.data(), kept, *brands);
            return Steal(PyUnicode_DecodeUTF8(out.data(), size, "strict"));
        },
        py::arg("text"), py::arg("keep") = "first6,last4", py::arg("table") = py::none());

    m.def(
        "mask_many",
        [](py::object texts, const std::string& keep, std::optional<TTableRef> table) {
            const TMaskKeep kept = KeepOf(keep);
            const std::shared_ptr<const TBrandTable> brands = TableOf(table);
            const py::sequence items = ListOrTuple(texts);
            // Each answer takes the type of its own item.
            std::vector<bool> asStr;
            for (const py::handle item : items)
                asStr.push_back(PyUnicode_Check(item.ptr()) != 0);
            std::size_t next = 0;
            return EachInBlocks<std::string>(
                items, [&](std::string_view text) { return MaskAll(text, kept, *brands); },
                [&](const std::string& masked) { return SameType(asStr[next++], masked); });
        },
        py::arg("texts"), py::arg("keep") = "first6,last4", py::arg("table") = py::none());

    py::class_<TGeneratorObject>(m, "Generator")
        .def(py::init<const std::optional<TTableRef>&, const std::string&, std::optional<int>, std::uint64_t>(),
            py::arg("table"), py::arg("brand"), py::arg("length"), py::arg("seed"))
        .def_property_readonly("length", &TGeneratorObject::Length)
        .def_property_readonly("population", &TGeneratorObject::Population)
        .def("block", &TGeneratorObject::Block, py::arg("count"));

    py::class_<TRecordsObject>(m, "Records")
        .def(py::init([](const std::optional<TTableRef>& table, const std::string& brand,
                          std::optional<std::string> bin, std::optional<int> length, bool unique, bool expiry,
                          bool code, int expiryYears, std::uint64_t seed, std::uint64_t count) {
            TCardRecordChoice choice;
            choice.Brand = brand;
            choice.Bin = std::move(bin);
            choice.Length = length;
            choice.Unique = unique;
            choice.Expiry = expiry;
            choice.Code = code;
            choice.ExpiryYears = expiryYears;
            return TRecordsObject(table, choice, seed, count);
        }))
        .def("block", &TRecordsObject::Block, py::arg("count"));

    m.def(
        "check",
        [](int family, py::object number, py::object expiry) {
            if (family < ccAmex || family > ccNovous)
                throw EChoiceError("no card family " + std::to_string(family));
            TQxOndrel checker;
            checker.SetCard(static_cast<TCardType>(family));
            checker.SetCardNumber(TextOf(number, "number"));
            checker.SetExpirationDate(TextOf(expiry, "expiry"));
            return std::string(VerdictName(checker.Valid()));
        },
        py::arg("family"), py::arg("number"), py::arg("expiry"));

    m.def(
        "scan_bytes",
        [](py::object data, const std::string& name, std::optional<TTableRef> table, bool showNumbers,
            const std::vector<std::string>& ignore, std::uint64_t maxExpansion) {
            const std::string_view bytes = TextOf(data, "data");
            const std::shared_ptr<const TBrandTable> brands = TableOf(table);
            const std::set<std::string> ignored = IgnoredOf(ignore);
            std::vector<TScanItem> items;
            {
                py::gil_scoped_release unlocked;
                TItemSink sink(items, showNumbers);
                ScanCardMemory(name, bytes, *brands, &ignored, maxExpansion, sink);
            }
            py::list values;
            TItemValues made;
            for (const TScanItem& item : items)
                values.append(made.Of(item, showNumbers));
            return values;
        },
        py::arg("data"), py::arg("name"), py::arg("table") = py::none(), py::arg("show_numbers") = false,
        py::arg("ignore") = std::vector<std::string>(), py::arg("max_expansion") = TStreamSource::kExpansionRatio);

    // A large plain file's pieces as the scan cuts it: the offset where each ends (none for a file read
    // whole), so that other machines may scan them apart.
    m.def(
        "piece_ends",
        [](const std::string& path, std::uint64_t pieceSize) {
            py::gil_scoped_release unlocked;
            return CardScanPieceEnds(path, pieceSize);
        },
        py::arg("path"), py::arg("piece_size"));

    // One piece [begin, end) of a file, as the scan reads that piece of the whole file:
    // (findings as (path, line, column, brand, masked, number, offset) with lines counted from the
    // piece's start, files not read as (path, reason), where its line count started or None, (line
    // ends, offset after the last) or None), for PieceLines to count the lines on.
    m.def(
        "scan_piece",
        [](const std::string& path, std::uint64_t begin, std::uint64_t end, std::optional<TTableRef> table,
            bool showNumbers, const std::vector<std::string>& ignore) {
            if (end <= begin)
                throw EChoiceError("a piece ends after it begins");
            const std::shared_ptr<const TBrandTable> brands = TableOf(table);
            const std::set<std::string> ignored = IgnoredOf(ignore);
            TScanRunOptions options;
            options.Paths = { path };
            options.Table = brands.get();
            options.Ignored = &ignored;
            options.PieceBegin = begin;
            options.PieceEnd = end;
            std::vector<TScanItem> items;
            TPieceSink sink(items, showNumbers);
            {
                py::gil_scoped_release unlocked;
                RunCardScan(options, sink);
            }
            py::list findings;
            py::list notRead;
            TItemValues made;
            for (const TScanItem& item : items)
                (item.NotRead ? notRead : findings).append(made.WithOffset(item, showNumbers));
            return py::make_tuple(findings, notRead, sink.Restart,
                sink.LineEnds ? py::object(py::make_tuple(*sink.LineEnds, sink.LineStart)) : py::object(py::none()));
        },
        py::arg("path"), py::arg("begin"), py::arg("end"), py::arg("table") = py::none(),
        py::arg("show_numbers") = false, py::arg("ignore") = std::vector<std::string>());

    // The lines of a file's pieces scanned apart, counted on piece by piece in the file's order.
    py::class_<TPieceLines>(m, "PieceLines")
        .def(py::init<>())
        .def(
            "fix",
            [](TPieceLines& lines, std::uint64_t begin, std::optional<std::uint64_t> restart,
                std::optional<std::pair<std::uint64_t, std::uint64_t>> ends, const py::list& findings) {
                if (restart)
                    lines.StartPiece(begin, *restart);
                py::list fixed;
                for (const py::handle values : findings) {
                    const auto tuple = py::reinterpret_borrow<py::tuple>(values);
                    TCardFinding finding;
                    finding.Line = tuple[1].cast<std::uint64_t>();
                    finding.Column = tuple[2].cast<std::uint64_t>();
                    finding.Offset = tuple[6].cast<std::uint64_t>();
                    finding.CharColumn = finding.Column; // not handed out: only bytes are counted here
                    lines.Fix(finding);
                    fixed.append(py::make_tuple(tuple[0], finding.Line, finding.Column, tuple[3], tuple[4], tuple[5]));
                }
                if (ends)
                    lines.EndPiece(ends->first, ends->second);
                return fixed;
            },
            py::arg("begin"), py::arg("restart"), py::arg("ends"), py::arg("findings"));

    // The scan's walk, for runs that hand its files to other machines: (path, error or None, size of a
    // regular file or None), a block at a time, in the scan's order.
    py::class_<TPathWalk>(m, "Walk")
        .def(py::init<std::vector<std::string>, std::vector<std::string>, bool>(), py::arg("paths"),
            py::arg("excludes"), py::arg("follow"))
        .def(
            "next",
            [](TPathWalk& walk, std::size_t count) {
                py::list entries;
                TWalkEntry entry;
                for (std::size_t i = 0; i < count; ++i) {
                    bool more = false;
                    {
                        py::gil_scoped_release unlocked;
                        more = walk.Next(entry);
                    }
                    if (!more)
                        break;
                    entries.append(py::make_tuple(NameOf(entry.Path),
                        entry.Error.empty() ? py::object(py::none()) : NameOf(entry.Error),
                        entry.Regular ? py::object(py::int_(entry.Size)) : py::object(py::none()), entry.Stdin));
                }
                RaiseIfSignalled();
                return entries;
            },
            py::arg("count"));

    py::class_<TScanObject>(m, "Scan")
        .def(
            py::init<std::vector<std::string>, unsigned, std::vector<std::string>, bool,
                const std::optional<TTableRef>&, bool, const std::vector<std::string>&, std::uint64_t, std::uint64_t>(),
            py::arg("paths"), py::arg("jobs"), py::arg("excludes"), py::arg("follow"), py::arg("table"),
            py::arg("show_numbers"), py::arg("ignore"), py::arg("max_expansion"), py::arg("piece_size") = 0)
        .def("next", &TScanObject::Next, py::arg("count"))
        .def("close", &TScanObject::Close);
}
