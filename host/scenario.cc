/*
 * Reads a scenario document, checks each step against a per-kind rule table, then drives a Host
 * through the steps in order. A document is either a bare list of steps or an object holding the
 * steps and an autoRunJobs flag; during checking each "bodyFile", "valueFile" or "configsFile"
 * member is replaced by that file's contents, resolved against the scenario's folder. Running
 * turns each step into a Host call, emits every request's response, checks its expectations, and
 * stops at the first failing step with a message naming the scenario path and the step.
 */
#include "host/scenario.h"

#include <set>

#include "host/path_template.h"
#include "host/records_text.h"
#include "host/text_formats.h"

namespace QorHost {

namespace {

constexpr char kConfigsMember[] = "configs";
constexpr char kCompressedMember[] = "compressed";
constexpr char kDeltaMember[] = "delta";

// One kind of step with the members it must have and those it may have; "do" and "comment" are
// allowed for every kind.
struct StepRule {
    const char *kind;
    std::vector<const char *> required;
    std::vector<const char *> allowed;
};

const std::vector<StepRule> &Rules() {
    static const std::vector<StepRule> rules = {
        {"lcds", {"class"}, {"body", "bodyFile", "clientId", "subtopic", "configs", "configsFile", "compress", "delta"}},
        {"set-resource", {"path"}, {"value", "valueFile"}},
        {"update-resource", {"path"}, {"value", "valueFile"}},
        {"delete-resource", {"path"}, {}},
        {"request", {"path"}, {"method", "query", "headers", "body", "bodyFile", "contentType", "expect"}},
        {"publish", {"name"}, {"payload", "word"}},
        {"run-jobs", {}, {"advance"}},
    };
    return rules;
}

// Path separators: Windows takes both "/" and "\\", and a drive letter.
#ifdef _WIN32
const char kSeparators[] = "/\\";
// A leading separator or a colon in second place counts as absolute, so "C:\x", "C:x" and "\x" are
// all kept as given.
bool IsAbsolute(const std::string &file) {
    return (!file.empty() && (file[0] == '/' || file[0] == '\\')) || (file.size() >= 2 && file[1] == ':');
}
#else
const char kSeparators[] = "/";
bool IsAbsolute(const std::string &file) { return !file.empty() && file[0] == '/'; }
#endif

// Keeps the trailing separator so Resolve can append a name directly; a path without a separator
// gives "", leaving the file relative to the current folder. Example: scenario "tests/a.yaml" with
// file "b.json" gives "tests/b.json".
std::string Folder(const std::string &path) {
    size_t slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Resolve(const std::string &scenarioPath, const std::string &file) {
    if (IsAbsolute(file)) return file;
    return Folder(scenarioPath) + file;
}

std::string StepName(const ScenarioStep &step) {
    return "step " + std::to_string(step.number) + " (" + step.kind + ")";
}

bool IsText(const Value *v) { return v != nullptr && v->kind() == Value::Kind::kString; }

// Replaces a "<name>File" member by the document it names, read as JSON or
// YAML (or kept as text when `asText`).
Status InlineFile(const std::string &scenarioPath, Value *fields, const std::string &name, bool asText) {
    const Value *file = fields->Find(name + "File");
    if (file == nullptr) return Status::Ok();
    // A member and its file form together are refused rather than letting one win.
    if (fields->Find(name) != nullptr) return Status::Error("give either \"" + name + "\" or \"" + name + "File\"");
    if (!IsText(file)) return Status::Error("\"" + name + "File\" must be a file name");
    std::string path = Resolve(scenarioPath, file->as_string());
    std::string text;
    Status s = ReadFile(path, &text);
    if (!s.ok()) return s;
    Value document;
    if (asText) {
        document = Value::String(text);
    } else {
        s = ParseDocument(text, path, &document);
        if (!s.ok()) return Status::Error(path + ": " + s.message());
    }
    // After reading only the plain member remains, so later code never looks for the file form.
    fields->Erase(name + "File");
    fields->Set(name, std::move(document));
    return Status::Ok();
}

Status CheckStep(const std::string &scenarioPath, ScenarioStep *step) {
    const Value *kind = step->fields.Find("do");
    // The kind is stored before any further check so ParseScenario can name it in an error
    // message.
    if (!IsText(kind)) return Status::Error("missing \"do\" (the kind of step)");
    step->kind = kind->as_string();
    const StepRule *rule = nullptr;
    for (const StepRule &r : Rules()) {
        if (step->kind == r.kind) rule = &r;
    }
    if (rule == nullptr) return Status::Error("unknown kind of step \"" + step->kind + "\"");
    // Required members are checked before unknown ones, so a missing required member is reported
    // even when an unknown one is also present.
    for (const char *name : rule->required) {
        if (step->fields.Find(name) == nullptr) return Status::Error(std::string("missing \"") + name + "\"");
    }
    std::set<std::string> allowed(rule->allowed.begin(), rule->allowed.end());
    allowed.insert(rule->required.begin(), rule->required.end());
    allowed.insert("do");
    allowed.insert("comment");
    for (const Member &m : step->fields.members()) {
        if (allowed.count(m.name) == 0) return Status::Error("unknown member \"" + m.name + "\"");
    }
    // RunStep reads these members with as_string, which relies on this check that they are text.
    for (const char *text : {"class", "path", "name", "method", "contentType", "clientId", "subtopic"}) {
        const Value *v = step->fields.Find(text);
        if (v != nullptr && !IsText(v)) return Status::Error(std::string("\"") + text + "\" must be text");
    }
    for (const char *flag : {"compress", "delta"}) {
        const Value *v = step->fields.Find(flag);
        if (v != nullptr && v->kind() != Value::Kind::kBool) {
            return Status::Error(std::string("\"") + flag + "\" must be true or false");
        }
    }
    for (const char *number : {"advance", "word"}) {
        const Value *v = step->fields.Find(number);
        if (v != nullptr && !v->is_number()) return Status::Error(std::string("\"") + number + "\" must be a number");
    }
    // Only the object shape is checked; header values of any kind are later turned into text by
    // HeaderText.
    const Value *headers = step->fields.Find("headers");
    if (headers != nullptr && headers->kind() != Value::Kind::kObject) {
        return Status::Error("\"headers\" must be an object of texts");
    }
    const Value *expect = step->fields.Find("expect");
    if (expect != nullptr) {
        if (expect->kind() != Value::Kind::kObject) return Status::Error("\"expect\" must be an object");
        for (const Member &m : expect->members()) {
            if (m.name != "status" && m.name != "value" && m.name != "error") {
                return Status::Error("unknown expectation \"" + m.name + "\"");
            }
        }
        const Value *status = expect->Find("status");
        if (status != nullptr && !status->is_number()) return Status::Error("\"expect.status\" must be a number");
    }
    // A request's bodyFile is kept as raw text; every other inlined file is parsed as JSON or
    // YAML.
    Status s = InlineFile(scenarioPath, &step->fields, "body", step->kind == "request");
    if (s.ok()) s = InlineFile(scenarioPath, &step->fields, "value", false);
    if (s.ok()) s = InlineFile(scenarioPath, &step->fields, "configs", false);
    // Runs after inlining, so a bodyFile or configsFile counts as a body or configs.
    if (s.ok() && step->kind == "lcds" && step->fields.Find("body") == nullptr && step->fields.Find(kConfigsMember) == nullptr) {
        return Status::Error("give \"body\", \"bodyFile\", \"configs\" or \"configsFile\"");
    }
    return s;
}

// Text is used as it stands; any other value is sent as its JSON text.
std::string HeaderText(const Value &v) {
    if (v.kind() == Value::Kind::kString) return v.as_string();
    return ToJson(v);
}

// A text query is used without encoding; an object gives name=value pairs joined by '&', both
// sides percent-encoded, and a null value leaves the bare name. Example: {"a":"x y","b":null}
// gives "a=x%20y&b".
std::string QueryText(const Value &query) {
    if (query.kind() == Value::Kind::kString) return query.as_string();
    std::string out;
    for (const Member &m : query.members()) {
        if (!out.empty()) out += '&';
        out += PercentEncode(m.name);
        if (m.value.is_null()) continue;
        out += '=';
        out += PercentEncode(HeaderText(m.value));
    }
    return out;
}

Status BuildLcdsBody(const Value &fields, Value *body) {
    const Value *given = fields.Find("body");
    *body = given != nullptr ? *given : Value::Object();
    const Value *configs = fields.Find(kConfigsMember);
    if (configs == nullptr) return Status::Ok();
    if (body->kind() != Value::Kind::kObject) return Status::Error("\"body\" must be an object when \"configs\" is given");
    // Configs given as text are sent as that text, any other value as its JSON; with compress the
    // result is then gzipped and Base64-encoded by GzipBase64.
    std::string document = configs->kind() == Value::Kind::kString ? configs->as_string() : ToJson(*configs);
    const Value *compress = fields.Find("compress");
    bool compressed = compress != nullptr && compress->as_bool();
    if (compressed) {
        std::string encoded;
        Status s = GzipBase64(document, &encoded);
        if (!s.ok()) return s;
        document = std::move(encoded);
    }
    body->Set(kConfigsMember, Value::String(document));
    body->Set(kCompressedMember, Value::Bool(compressed));
    const Value *delta = fields.Find(kDeltaMember);
    // delta is always set, false when absent, and all three members replace any of the same name
    // already in the body.
    body->Set(kDeltaMember, Value::Bool(delta != nullptr && delta->as_bool()));
    return Status::Ok();
}

// Non-number values give 0.0; CheckStep has already required advance, word and expect.status to be
// numbers.
double Number(const Value &v) {
    switch (v.kind()) {
    case Value::Kind::kSigned: return static_cast<double>(v.as_signed());
    case Value::Kind::kUnsigned: return static_cast<double>(v.as_unsigned());
    case Value::Kind::kFloat: return v.as_float();
    default: return 0.0;
    }
}

// Checks run in the order status, error, value, and only the first mismatch is reported.
Status CheckExpectations(const Value &expect, const Response &response) {
    const Value *status = expect.Find("status");
    // Compared as doubles, so an expected 200 or 200.0 both match status 200.
    if (status != nullptr && Number(*status) != static_cast<double>(response.EffectiveStatus())) {
        return Status::Error("expected status " + ToJson(*status) + ", got " +
                             std::to_string(response.EffectiveStatus()) +
                             (response.failed ? " (" + response.error + ")" : std::string()));
    }
    const Value *error = expect.Find("error");
    if (error != nullptr) {
        std::string wanted = HeaderText(*error);
        // An expected error needs a failed response with exactly that text; a successful response
        // always fails this check.
        if (!response.failed || response.error != wanted) {
            return Status::Error("expected error \"" + wanted + "\", got " +
                                 (response.failed ? "\"" + response.error + "\"" : std::string("success")));
        }
    }
    const Value *value = expect.Find("value");
    // The value is compared even when the response failed.
    if (value != nullptr && !(response.value == *value)) {
        return Status::Error("expected value " + ToJson(*value) + ", got " + ToJson(response.value));
    }
    return Status::Ok();
}

} // namespace

Status ParseScenario(const std::string &text, const std::string &path, Scenario *out) {
    Value document;
    Status s = ParseDocument(text, path, &document);
    if (!s.ok()) return Status::Error(path + ": " + s.message());
    Scenario scenario;
    scenario.path = path;
    const Value *steps = &document;
    // An object at the top must contain steps and may hold only autoRunJobs and comment besides;
    // any other top-level value is taken as the step list itself and must be an array.
    if (document.kind() == Value::Kind::kObject) {
        for (const Member &m : document.members()) {
            if (m.name != "steps" && m.name != "autoRunJobs" && m.name != "comment") {
                return Status::Error(path + ": unknown member \"" + m.name + "\"");
            }
        }
        const Value *autoRun = document.Find("autoRunJobs");
        if (autoRun != nullptr) {
            if (autoRun->kind() != Value::Kind::kBool) return Status::Error(path + ": \"autoRunJobs\" must be true or false");
            scenario.autoRunJobs = autoRun->as_bool();
        }
        steps = document.Find("steps");
        if (steps == nullptr) return Status::Error(path + ": missing \"steps\"");
    }
    if (steps->kind() != Value::Kind::kArray) return Status::Error(path + ": the steps must be a list");
    for (size_t i = 0; i < steps->items().size(); ++i) {
        ScenarioStep step;
        // Step numbers start at 1 and appear in every message.
        step.number = i + 1;
        step.fields = steps->items()[i];
        if (step.fields.kind() != Value::Kind::kObject) {
            return Status::Error(path + ": step " + std::to_string(step.number) + ": a step must be an object");
        }
        s = CheckStep(path, &step);
        if (!s.ok()) {
            std::string kind = step.kind.empty() ? std::string() : " (" + step.kind + ")";
            return Status::Error(path + ": step " + std::to_string(step.number) + kind + ": " + s.message());
        }
        scenario.steps.push_back(std::move(step));
    }
    *out = std::move(scenario);
    return Status::Ok();
}

Status LoadScenario(const std::string &path, Scenario *out) {
    std::string text;
    Status s = ReadFile(path, &text);
    if (!s.ok()) return s;
    return ParseScenario(text, path, out);
}

Status RunStep(Host *host, const Scenario &scenario, const ScenarioStep &step,
               const std::function<void(const Value &)> &emit) {
    const Value &fields = step.fields;
    // Falls back only when the member is absent; CheckStep has made sure that every member read
    // this way is text.
    auto text = [&](const char *name, const char *fallback) {
        const Value *v = fields.Find(name);
        return v != nullptr ? v->as_string() : std::string(fallback);
    };
    Status result;
    if (step.kind == "lcds") {
        Value body;
        result = BuildLcdsBody(fields, &body);
        if (result.ok()) host->DeliverLcds(text("class", ""), body, text("clientId", ""), text("subtopic", ""));
    } else if (step.kind == "set-resource" || step.kind == "update-resource") {
        const Value *value = fields.Find("value");
        // A missing value is stored as a default-constructed Value.
        Value v = value != nullptr ? *value : Value();
        if (step.kind == "set-resource") {
            host->SetResource(text("path", ""), v);
        } else {
            host->UpdateResource(text("path", ""), v);
        }
    } else if (step.kind == "delete-resource") {
        // Deleting a path that holds no resource fails the step.
        if (!host->DeleteResource(text("path", ""))) result = Status::Error("no resource at " + text("path", ""));
    } else if (step.kind == "publish") {
        const Value *payload = fields.Find("payload");
        const Value *word = fields.Find("word");
        host->Publish(text("name", ""), payload != nullptr ? *payload : Value(),
                      word != nullptr ? static_cast<uint32_t>(Number(*word)) : 0);
    } else if (step.kind == "run-jobs") {
        const Value *advance = fields.Find("advance");
        host->RunPendingJobs(advance != nullptr ? Number(*advance) : 0.0);
    } else if (step.kind == "request") {
        HttpRequest request;
        request.method = text("method", "GET");
        request.target = text("path", "");
        const Value *query = fields.Find("query");
        if (query != nullptr) {
            std::string q = QueryText(*query);
            // Joined with '?', or with '&' when the path already holds a query.
            if (!q.empty()) request.target += (request.target.find('?') == std::string::npos ? "?" : "&") + q;
        }
        const Value *headers = fields.Find("headers");
        if (headers != nullptr) {
            for (const Member &m : headers->members()) request.headers.push_back(Header{m.name, HeaderText(m.value)});
        }
        const Value *body = fields.Find("body");
        request.contentType = text("contentType", "");
        if (body != nullptr) {
            request.hasBody = true;
            request.body = HeaderText(*body);
            // A body that was not text has been serialised to JSON, so it gets that content type
            // unless the step named one.
            if (request.contentType.empty() && body->kind() != Value::Kind::kString) {
                request.contentType = "application/json";
            }
        }
        Response response = host->Request(request);
        // Emitted before the expectations are checked, so a failing request's response still
        // appears in the output.
        emit(ResponseToValue(response, step.number));
        const Value *expect = fields.Find("expect");
        if (expect != nullptr) result = CheckExpectations(*expect, response);
    }
    // Jobs run automatically only after a step that succeeded.
    if (result.ok() && scenario.autoRunJobs) host->RunPendingJobs();
    if (!result.ok()) {
        std::string what = StepName(step);
        // Request failures name the method and path, for example "step 3 (request GET /x)".
        if (step.kind == "request") what = "step " + std::to_string(step.number) + " (request " + text("method", "GET") + " " + text("path", "") + ")";
        return Status::Error(scenario.path + ": " + what + ": " + result.message());
    }
    return Status::Ok();
}

Status RunScenario(Host *host, const Scenario &scenario, const std::function<void(const Value &)> &emit) {
    // Stops at the first failing step; what earlier steps did to the host remains.
    for (const ScenarioStep &step : scenario.steps) {
        Status s = RunStep(host, scenario, step, emit);
        if (!s.ok()) return s;
    }
    return Status::Ok();
}

} // namespace QorHost
