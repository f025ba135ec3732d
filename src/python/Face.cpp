#include "python/Face.h"

#include "cli/CommandLine.h"
#include "cli/Session.h"

#include <pybind11/stl.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace py = pybind11;
using json = nlohmann::json;

namespace pyface {

namespace {

std::mutex platform;

class Board;
// The one Board of this module that is open: the transport's state is one a
// process, as in each program.
Board* openBoard = nullptr;

// The package's exception for a status of velmora-cli.
py::object errorClass(std::string_view name) {
    return py::module_::import("velmora._errors").attr(name.data());
}

// velmora-cli's message without its program's name.
std::string messageOf(const std::string& err) {
    std::string text = err;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    constexpr std::string_view prefix = "velmora-cli: ";
    std::string cleaned;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(prefix)) line.erase(0, prefix.size());
        if (line == "nothing was sent") continue;
        cleaned += (cleaned.empty() ? "" : "\n") + line;
    }
    return cleaned;
}

py::object bytesOf(const json& value) {
    if (!value.is_array()) return py::none();
    std::string bytes;
    for (const json& byte : value) bytes.push_back(static_cast<char>(byte.get<int>()));
    return py::bytes(bytes);
}

// A step's JSON record as the package reads it.
py::dict recordOf(const json& record) {
    py::dict result;
    for (const auto& [key, value] : record.items()) {
        if (key == "sent" || key == "received" || key == "ram") {
            result[py::str(key)] = bytesOf(value);
        } else if (value.is_null()) {
            result[py::str(key)] = py::none();
        } else if (value.is_boolean()) {
            result[py::str(key)] = py::bool_(value.get<bool>());
        } else if (value.is_number_integer()) {
            result[py::str(key)] = py::int_(value.get<long long>());
        } else if (value.is_string()) {
            result[py::str(key)] = py::str(value.get<std::string>());
        } else if (value.is_array()) {  // of records: list's openBy
            py::list items;
            for (const json& item : value) items.append(recordOf(item));
            result[py::str(key)] = items;
        }
    }
    return result;
}

// A str as the UTF-8 that velmora-cli reads. One that UTF-8 cannot hold (a
// lone surrogate, as os.fsdecode gives for bytes that are not UTF-8) is a
// ValueError that says which character.
std::string utf8Of(const py::handle& text, std::string_view name) {
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size))
        return std::string(data, static_cast<std::size_t>(size));
    py::error_already_set error;
    std::string where;
    if (error.matches(PyExc_UnicodeEncodeError)) {
        const auto at = error.value().attr("start").cast<Py_ssize_t>();
        const auto character = static_cast<unsigned>(PyUnicode_ReadChar(text.ptr(), at));
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", character);
        where = std::string(" (") + code + " at index " + std::to_string(at) + ")";
    }
    throw py::value_error(std::string(name) + " holds a character that UTF-8 cannot encode" + where +
                          ": give text without lone surrogates");
}

// velmora-cli's options for a Board, read by its own parser.
cli::Options optionsFor(const py::object& board, const py::object& wait) {
    std::vector<std::string> words{"--json"};
    if (!board.is_none()) {
        if (!py::isinstance<py::str>(board))
            throw py::type_error("board must be a str (a path that velmora.boards() lists) or None, not " +
                                 std::string(py::str(board.get_type().attr("__name__"))));
        words.insert(words.end(), {"--board", utf8Of(board, "board")});
    }
    if ((!py::isinstance<py::int_>(wait) && !py::isinstance<py::float_>(wait)) ||
        py::isinstance<py::bool_>(wait))
        throw py::type_error("wait must be a number of seconds, not " +
                             std::string(py::str(wait.get_type().attr("__name__"))));
    words.insert(words.end(), {"--wait", py::str(wait), "status"});
    std::ostringstream out;
    std::ostringstream err;
    const cli::Parsed parsed = cli::parseOptions(words, out, err);
    if (!parsed.options) throw py::value_error(messageOf(err.str()));
    cli::Options options = *parsed.options;
    options.commands.clear();
    return options;
}

class Board {
public:
    Board(const py::object& board, const py::object& wait) : options_(optionsFor(board, wait)) {
        if (openBoard) throw std::runtime_error("a Board is open already: close it first (one at a time)");
        withPlatform([&] { session_ = std::make_unique<cli::Session>(options_, out_, err_); });
        openBoard = this;
        try {
            run({"status"});
        } catch (...) {
            close();
            throw;
        }
    }
    ~Board() {
        if (session_) close();
    }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // One step of velmora-cli: its JSON record, or the exception its status
    // stands for. Nothing is sent for a step that is refused.
    py::dict run(const std::vector<std::string>& words) {
        std::unique_lock use(use_, std::try_to_lock);
        if (!use.owns_lock())
            throw std::runtime_error("the Board is in use by another thread: one command at a time");
        if (!session_) throw py::value_error("the Board is closed");
        cli::StepOrRefusal read = cli::parseStep(words);
        if (!read.step) throw py::value_error(read.refusal.message);
        if (const std::optional<std::string> why = session_->refusal(*read.step))
            throw py::value_error(cli::shownStep(read.step->text) + ": " + *why);
        out_.str("");
        err_.str("");
        int status = cli::usageError;
        withPlatform([&] { status = session_->run(*read.step); });
        json record;
        std::istringstream lines(out_.str());
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) record = json::parse(line);
        py::dict result = recordOf(record);
        if (read.step->form->button) last_ = result;
        const std::string message = messageOf(err_.str());
        switch (status) {
            case cli::done:
                return result;
            case cli::usageError:
                throw py::value_error(message);
            case cli::notFound:
                raise("BoardNotFound", message, result);
            case cli::noAnswer:
                raise("NoAnswer", message, result);
            case cli::crcBad:
                raise("CrcBad", message, result);
            default:
                throw std::runtime_error(message);
        }
    }

    void close() {
        std::unique_lock use(use_, std::try_to_lock);
        if (!use.owns_lock())
            throw std::runtime_error("the Board is in use by another thread: one command at a time");
        if (!session_) return;
        withPlatform([&] { session_.reset(); });
        if (openBoard == this) openBoard = nullptr;
    }
    bool closed() const { return !session_; }
    py::object last() const { return last_; }

    // Every interface with the board's IDs, as "list" gives them.
    static py::list list() {
        py::list found;
        const auto add = [&](Board& board) {
            board.out_.str("");
            board.err_.str("");
            cli::StepOrRefusal read = cli::parseStep({"list"});
            withPlatform([&] { board.session_->run(*read.step); });
            std::istringstream records(board.out_.str());
            for (std::string line; std::getline(records, line);)
                if (!line.empty()) found.append(recordOf(json::parse(line)));
        };
        if (openBoard) {
            std::unique_lock use(openBoard->use_, std::try_to_lock);
            if (!use.owns_lock())
                throw std::runtime_error("the Board is in use by another thread: one command at a time");
            add(*openBoard);
            return found;
        }
        Board lister;
        add(lister);
        lister.close();
        return found;
    }

private:
    // A Board that only lists: no search.
    Board() : options_(optionsFor(py::none(), py::int_(0))) {
        withPlatform([&] { session_ = std::make_unique<cli::Session>(options_, out_, err_); });
        openBoard = this;
    }

    [[noreturn]] static void raise(std::string_view name, const std::string& message,
                                   const py::dict& record) {
        const py::object error = errorClass(name)(message, record);
        PyErr_SetObject(error.get_type().ptr(), error.ptr());
        throw py::error_already_set();
    }

    cli::Options options_;
    std::ostringstream out_;
    std::ostringstream err_;
    std::unique_ptr<cli::Session> session_;
    std::mutex use_;
    py::object last_ = py::none();
};

}  // namespace

void withPlatform(const std::function<void()>& action) {
    py::gil_scoped_release released;
    const std::lock_guard lock(platform);
    action();
}

bool boardOpen() { return openBoard != nullptr; }

void defineFace(py::module_& module) {
    py::class_<Board>(module, "Board", py::module_local())
        .def(py::init<const py::object&, const py::object&>(), py::arg("board") = py::none(),
             py::arg("wait") = 0)
        .def("_run",
             [](Board& board, const py::list& words) {
                 std::vector<std::string> texts;
                 for (const py::handle& word : words) texts.push_back(utf8Of(py::str(word), "an argument"));
                 return board.run(texts);
             })
        .def("close", &Board::close)
        .def_property_readonly("closed", &Board::closed)
        .def_property_readonly("_last", &Board::last);
    module.def("_boards", &Board::list);
}

}  // namespace pyface
