// A small plug-in written only against the boundary header, used to exercise
// the reference host before (and beside) the real plug-in. It:
//  - answers the handshake as version 18.0.0 and short name "fake-plugin",
//    refusing (leaving the record unfilled) a host whose major is not 18;
//  - on initialise subscribes to "OnFakeEvent", to the LCDS event of
//    "com.example.Thing" and to the login data packet's resource channel,
//    publishes "OnFakeReady", schedules "fake-job", requests the login data
//    packet from the host and logs what it got;
//  - logs every event it receives, and answers "OnFakeEvent" by scheduling
//    a job that publishes "OnFakeEcho" with a copy of the payload;
//  - serves four endpoints through its API table (see kFunctions below).
// Everything it hands to the host is its own memory, freed by itself.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qor/plugin_api.h"

namespace {

// ---- plug-in-owned host values

char *Dup(const std::string &s) {
    // Allocates one byte more than the text and copies the terminator too, so "abc" takes 4 bytes.
    // The result is a NUL-terminated heap string that Free or ReleaseResponse later releases with
    // std::free.
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// Zeroes the whole value first so no stray bytes reach the host. The owned-string type tells Free
// to release the text. The length leaves out the terminator, so "fake-plugin" has length 11.
QorHostValue Str(const std::string &s) {
    QorHostValue v;
    std::memset(&v, 0, sizeof(v));
    v.type = QOR_HOST_VALUE_OWNED_STRING;
    v.payload.string.text = Dup(s);
    v.payload.string.length = static_cast<uint32_t>(s.size());
    return v;
}

// A scalar owns no memory, so Free's default branch leaves it alone apart from zeroing it.
QorHostValue Num(int64_t i) {
    QorHostValue v;
    std::memset(&v, 0, sizeof(v));
    v.type = QOR_HOST_VALUE_SIGNED;
    v.payload.i64 = i;
    return v;
}

QorHostValue Flag(bool b) {
    QorHostValue v;
    std::memset(&v, 0, sizeof(v));
    v.type = QOR_HOST_VALUE_BOOL;
    v.payload.boolean = b ? 1 : 0;
    return v;
}

// Name and value pair fed to Struct. The value is later copied bit for bit, not deeply, so
// whatever it allocated passes to the structure that receives it.
struct Field {
    std::string name;
    QorHostValue value;
};

// Allocates count + 1 zeroed entries, so even an empty field list gets a non-null array with a
// zeroed entry after the last. Each name is duplicated and flagged ownsName so Free releases it.
// Each value is moved in bitwise, which makes the structure the owner of the value's allocations.
// For {"count", Num(1)}, two entries are allocated and count is 1.
QorHostValue Struct(const std::vector<Field> &fields) {
    QorHostValue v;
    std::memset(&v, 0, sizeof(v));
    v.type = QOR_HOST_VALUE_STRUCTURE;
    auto *entries = static_cast<QorHostStructureEntry *>(std::calloc(fields.size() + 1, sizeof(QorHostStructureEntry)));
    for (size_t i = 0; i < fields.size(); ++i) {
        entries[i].name = Dup(fields[i].name);
        entries[i].ownsName = 1;
        std::memcpy(&entries[i].value, &fields[i].value, sizeof(QorHostValue));
    }
    v.payload.structure.entries = entries;
    v.payload.structure.count = static_cast<uint32_t>(fields.size());
    return v;
}

// Same layout as Struct: count + 1 zeroed slots, items copied bitwise. The list therefore owns
// everything the items allocated, and the caller must not Free those items separately.
QorHostValue List(const std::vector<QorHostValue> &items) {
    QorHostValue v;
    std::memset(&v, 0, sizeof(v));
    v.type = QOR_HOST_VALUE_COLLECTION;
    auto *array = static_cast<QorHostValue *>(std::calloc(items.size() + 1, sizeof(QorHostValue)));
    for (size_t i = 0; i < items.size(); ++i) array[i] = items[i];
    v.payload.collection.items = array;
    v.payload.collection.count = static_cast<uint32_t>(items.size());
    return v;
}

// Releases recursively by type, children before their containers. Borrowed strings, borrowed blobs
// and scalars fall to the default branch and are not released. The value is left zeroed, so its
// pointers no longer lead into freed memory.
void Free(QorHostValue *v) {
    switch (v->type) {
    case QOR_HOST_VALUE_OWNED_STRING: std::free(const_cast<char *>(v->payload.string.text)); break;
    case QOR_HOST_VALUE_OWNED_BLOB: std::free(const_cast<uint8_t *>(v->payload.blob.data)); break;
    case QOR_HOST_VALUE_COLLECTION:
        for (uint32_t i = 0; i < v->payload.collection.count; ++i) Free(&v->payload.collection.items[i]);
        std::free(v->payload.collection.items);
        break;
    case QOR_HOST_VALUE_STRUCTURE:
        for (uint32_t i = 0; i < v->payload.structure.count; ++i) {
            QorHostStructureEntry &e = v->payload.structure.entries[i];
            if (e.ownsName) std::free(const_cast<char *>(e.name));
            // The member is read into a local with memcpy rather than used in place, the same way
            // the tests read record fields into aligned copies. Zeroing that local does not touch
            // the entry, which is freed with the array just after.
            QorHostValue member;
            std::memcpy(&member, &e.value, sizeof(member));
            Free(&member);
        }
        std::free(v->payload.structure.entries);
        break;
    default: break;
    }
    std::memset(v, 0, sizeof(*v));
}

// Deep copy of a value the host owns, into plug-in-owned memory.
QorHostValue Copy(const QorHostValue &in) {
    switch (in.type) {
    case QOR_HOST_VALUE_STRING:
    // Borrowed and owned strings both become owned copies, and a null text becomes "". The copy
    // runs up to the first NUL of text, so its length is taken from that text and not from the
    // source's length field.
    case QOR_HOST_VALUE_OWNED_STRING: return Str(in.payload.string.text ? in.payload.string.text : "");
    case QOR_HOST_VALUE_BLOB:
    case QOR_HOST_VALUE_OWNED_BLOB: {
        QorHostValue v;
        std::memset(&v, 0, sizeof(v));
        v.type = QOR_HOST_VALUE_OWNED_BLOB;
        // Asks for size + 1 bytes so a zero-size blob still gets a live allocation. The copy is
        // skipped at size 0, so a null data pointer is never read.
        auto *data = static_cast<uint8_t *>(std::malloc(in.payload.blob.size + 1));
        if (in.payload.blob.size) std::memcpy(data, in.payload.blob.data, in.payload.blob.size);
        v.payload.blob.data = data;
        v.payload.blob.size = in.payload.blob.size;
        return v;
    }
    case QOR_HOST_VALUE_COLLECTION: {
        std::vector<QorHostValue> items;
        for (uint32_t i = 0; i < in.payload.collection.count; ++i) items.push_back(Copy(in.payload.collection.items[i]));
        return List(items);
    }
    case QOR_HOST_VALUE_STRUCTURE: {
        std::vector<Field> fields;
        for (uint32_t i = 0; i < in.payload.structure.count; ++i) {
            const QorHostStructureEntry &e = in.payload.structure.entries[i];
            QorHostValue member;
            std::memcpy(&member, &e.value, sizeof(member));
            fields.push_back(Field{e.name ? e.name : "", Copy(member)});
        }
        return Struct(fields);
    }
    // Every other type, such as numbers and flags, is plain bits and is returned as it is.
    default: return in;
    }
}

// ---- the plug-in object

constexpr char kShortName[] = "fake-plugin";
// The class "com.example.Thing" with its dots turned into underscores behind "OnLcdsEvent_", the
// same form Host::LcdsEventName produces in the tests.
constexpr char kLcdsEvent[] = "OnLcdsEvent_com_example_Thing";
// The resource channel for kLoginDataPath: leading slash dropped, the other slashes turned into
// underscores, with "OnJsonApiEvent_" in front. The host publishes changes to that resource here.
constexpr char kLoginChannel[] = "OnJsonApiEvent_qor-login_v1_login-data-packet";
constexpr char kLoginDataPath[] = "/qor-login/v1/login-data-packet";
// Sizes functions and cookies, and must match the number of rows in kFunctions.
constexpr int kFunctionCount = 4;

struct Plugin;

// Carries one echo from Trampoline to EchoJob on the heap. The payload is a plug-in-owned deep
// copy. EchoJob publishes it, which frees it, and then deletes the record.
struct PendingEcho {
    Plugin *plugin;
    QorHostValue payload;
};

// One instance per load, created in load_qor_platform_config and deleted in Shutdown. The host is
// handed pointers into these arrays through the API table, so they stay at fixed addresses for as
// long as the plug-in lives. host stays null until Initialise.
struct Plugin {
    QorPluginCallbacks callbacks;
    QorHostContext *host = nullptr;
    QorApiTable table;
    QorApiFunctionEntry functions[kFunctionCount];
    // Each cookie points back at this plug-in and at its own function entry, so an endpoint can
    // tell which plug-in and which entry it was called for.
    QorEndpointCookie cookies[kFunctionCount];
    QorHostArgumentDescription arguments[2];
    QorArgumentLocationEntry locations[2];
    QorHostTypeDescription types[2];
    QorHostFieldDescription fields[2];
    QorHostEnumeratorDescription enumerators[2];
    QorHostEventDescription events[1];
    // Counts FakeJob runs; the first run publishes a count of 1.
    int jobRuns = 0;
};

// Needs p->host, so it works only once Initialise has stored the host context.
void Log(Plugin *p, int32_t level, const std::string &message) {
    p->host->api->writeLog(p->host->api, level, message.c_str());
}

// Takes ownership of payload. The value is copied bitwise into the event, and after publishEvent
// returns it is freed. word is passed through untouched; OnFakeReady uses 7.
void Publish(Plugin *p, const char *name, QorHostValue payload, uint32_t word) {
    QorHostEvent event;
    std::memset(&event, 0, sizeof(event));
    event.name = name;
    std::memcpy(&event.payload, &payload, sizeof(payload));
    event.word = word;
    p->host->api->publishEvent(p->host->api, &event);
    Free(&payload);  // the host must have copied what it keeps
}

// The argument is the Plugin passed to scheduleCallback. Each run raises jobRuns and publishes it
// as "count".
void QOR_CALL FakeJob(void *argument) {
    auto *p = static_cast<Plugin *>(argument);
    ++p->jobRuns;
    Publish(p, "OnFakeJobRan", Struct({{"count", Num(p->jobRuns)}}), 0);
}

void QOR_CALL EchoJob(void *argument) {
    auto *echo = static_cast<PendingEcho *>(argument);
    // Publish frees echo->payload, so all that is left to release is the record itself.
    Publish(echo->plugin, "OnFakeEcho", echo->payload, 0);
    delete echo;
}

// event->context is the Plugin registered in subscribeEvent, and all three subscriptions share
// this trampoline. Each event is logged at level 0 with its type number and word, and only
// "OnFakeEvent" gets an answer.
void QOR_CALL Trampoline(const QorHostEvent *event) {
    auto *p = static_cast<Plugin *>(event->context);
    QorHostValue payload;
    std::memcpy(&payload, &event->payload, sizeof(payload));
    Log(p, 0, std::string("event ") + event->name + " type " + std::to_string(payload.type) + " word " +
                  std::to_string(event->word));
    if (std::strcmp(event->name, "OnFakeEvent") == 0) {
        // The payload belongs to the host, and the echo is published on a later turn, so a deep
        // copy is taken now.
        auto *echo = new PendingEcho{p, Copy(payload)};
        p->host->api->scheduleCallback(p->host->api, "fake-echo", &EchoJob, echo, 0.0, 0);
    }
}

// ---- endpoints

const Plugin *CookiePlugin(const QorHostRequest *request) {
    const auto *cookie = static_cast<const QorEndpointCookie *>(request->endpointCookie);
    return cookie == nullptr ? nullptr : static_cast<const Plugin *>(cookie->plugin);
}

// The host calls this through response->release once it has read the response. The error text is
// freed only when errorTextOwned is set. contentType and the headers are always passed to free,
// which does nothing for null. The record ends up zeroed, and the tests check that status reads 0
// afterwards.
void QOR_CALL ReleaseResponse(QorHostResponse *response) {
    QorHostValue result;
    std::memcpy(&result, &response->result, sizeof(result));
    Free(&result);
    if (response->errorTextOwned) std::free(const_cast<char *>(response->errorText));
    std::free(const_cast<char *>(response->contentType));
    if (response->headers) {
        for (uint32_t i = 0; i < response->headerCount; ++i) {
            std::free(const_cast<char *>(response->headers[i].name));
            std::free(const_cast<char *>(response->headers[i].value));
        }
        std::free(const_cast<QorHeader *>(response->headers));
    }
    std::memset(response, 0, sizeof(*response));
}

// Hands ownership of value to the response, where ReleaseResponse frees it.
void SetResult(QorHostResponse *response, QorHostValue value) {
    std::memcpy(&response->result, &value, sizeof(value));
}

// Echoes everything the host passed in the request.
void QOR_CALL EchoEndpoint(QorHostResponse *response, const QorHostRequest *request) {
    std::memset(response, 0, sizeof(*response));
    response->release = &ReleaseResponse;
    const auto *cookie = static_cast<const QorEndpointCookie *>(request->endpointCookie);
    const Plugin *p = CookiePlugin(request);
    // cookieOk holds only when the cookie leads back to this plug-in's first entry,
    // GetFakeV1ItemsById. cookie is dereferenced only once p is non-null, which means cookie is
    // non-null too.
    bool cookieOk = p != nullptr && cookie->function == &p->functions[0];
    std::vector<Field> headers;
    for (uint32_t i = 0; i < request->headerCount; ++i) {
        // Headers become one structure keyed by header name. Each name is duplicated by Struct,
        // and each value becomes an owned string.
        headers.push_back(Field{request->headers[i].name, Str(request->headers[i].value)});
    }
    std::vector<QorHostValue> arguments;
    for (uint32_t i = 0; i < request->argumentCount; ++i) {
        QorHostValue v;
        std::memcpy(&v, &request->arguments[i].value, sizeof(v));
        const char *name = request->arguments[i].name;
        // Each argument becomes a {name, value} pair. A null name turns into "", and the value is
        // deep-copied out of host memory.
        arguments.push_back(Struct({{"name", name ? Str(name) : Str("")}, {"value", Copy(v)}}));
    }
    SetResult(response,
              Struct({{"method", Num(request->method)},
                      {"target", Str(request->target ? request->target : "")},
                      {"cookieOk", Flag(cookieOk)},
                      {"headers", Struct(headers)},
                      {"contentType", Str(request->contentType ? request->contentType : "")},
                      {"body", Str(request->body ? std::string(reinterpret_cast<const char *>(request->body),
                                                               request->bodyLength)
                                                 : std::string())},
                      {"arguments", List(arguments)},
                      {"callToken", Num(request->callToken)}}));
    // The tests read back status 200, the JSON content type, one X-Fake header, responseFlag 1 and
    // responseMode 2 as set here.
    response->status = 200;
    response->contentType = Dup("application/json");
    // A single calloc'd header. ReleaseResponse frees its name and value, then the array.
    auto *h = static_cast<QorHeader *>(std::calloc(1, sizeof(QorHeader)));
    h->name = Dup("X-Fake");
    h->value = Dup("1");
    response->headers = h;
    response->headerCount = 1;
    response->responseFlag = 1;
    response->responseMode = 2;
}

// Progress of one streamed body: total bytes and bytes sent so far. It lives in streamContext
// until StreamClose deletes it.
struct Stream {
    uint32_t total;
    uint32_t sent;
};

// On entry *length is the buffer's capacity, and on return it is the number of bytes written.
// Letters cycle a to z by absolute offset, so chunks join into one unbroken sequence and offset 27
// is 'b'. With total 10000 and a capacity of 4096, calls write 4096, 4096 and 1808 bytes, with
// more set to 1, 1 and 0.
uint8_t QOR_CALL StreamRead(void *context, uint8_t *buffer, uint32_t *length, uint8_t *more) {
    auto *s = static_cast<Stream *>(context);
    uint32_t n = s->total - s->sent;
    if (n > *length) n = *length;
    for (uint32_t i = 0; i < n; ++i) buffer[i] = static_cast<uint8_t>('a' + (s->sent + i) % 26);
    s->sent += n;
    *length = n;
    *more = s->sent < s->total ? 1 : 0;
    return 1;
}

void QOR_CALL StreamClose(void *context) { delete static_cast<Stream *>(context); }

// A streamed body of 10000 letters.
void QOR_CALL StreamEndpoint(QorHostResponse *response, const QorHostRequest *) {
    std::memset(response, 0, sizeof(*response));
    response->release = &ReleaseResponse;
    response->status = 200;
    response->contentType = Dup("text/plain");
    response->streamRead = &StreamRead;
    response->streamClose = &StreamClose;
    response->streamContext = new Stream{10000, 0};
    response->expectedSize = 10000;
}

void QOR_CALL FailEndpoint(QorHostResponse *response, const QorHostRequest *) {
    std::memset(response, 0, sizeof(*response));
    response->release = &ReleaseResponse;
    // The text is flagged as owned, so ReleaseResponse frees it. The host reports the call as
    // failed with this text and status 418.
    response->errorText = Dup("Fake failure");
    response->errorTextOwned = 1;
    response->status = 418;
}

// POST /fake/v1/files/{+path}: answers with the target it was given.
void QOR_CALL FilesEndpoint(QorHostResponse *response, const QorHostRequest *request) {
    std::memset(response, 0, sizeof(*response));
    response->release = &ReleaseResponse;
    // The target is echoed as a string, so "/fake/v1/files/a/b/c" comes back as it was sent, with
    // status 201.
    SetResult(response, Str(request->target));
    response->status = 201;
}

// A static row that BuildApiTable copies into a function entry. Row order gives the entry index,
// and EchoEndpoint's cookie check relies on GetFakeV1ItemsById being row 0.
struct FunctionRow {
    const char *name;
    const char *path;
    uint32_t method;
    QorEndpointFn endpoint;
};

// The host lists the functions in this order, which the handshake test checks one by one.
const FunctionRow kFunctions[kFunctionCount] = {
    {"GetFakeV1ItemsById", "/fake/v1/items/{id}", QOR_HTTP_GET, &EchoEndpoint},
    {"GetFakeV1Stream", "/fake/v1/stream", QOR_HTTP_GET, &StreamEndpoint},
    {"GetFakeV1Fail", "/fake/v1/fail", QOR_HTTP_GET, &FailEndpoint},
    {"PostFakeV1FilesByPath", "/fake/v1/files/{+path}", QOR_HTTP_POST, &FilesEndpoint},
};

// Every pointer written here leads into the Plugin itself or into static strings, so the table
// stays valid until Shutdown deletes the Plugin. Function 0 alone gets arguments and locations.
// The two argument lists run in parallel: "id" goes in the path and "verbose" in the query, and
// "verbose" is the one the handshake test reads back as optional.
void BuildApiTable(Plugin *p) {
    // Zeroing first leaves null pointers and zero counts in every field not set below, such as the
    // arguments of functions 1 to 3.
    std::memset(p->functions, 0, sizeof(p->functions));
    p->arguments[0] = QorHostArgumentDescription{&p->arguments[1], "id", "Item id", 12, 0, "", 0};
    p->arguments[1] = QorHostArgumentDescription{nullptr, "verbose", "", 1, 0, "", 1};
    p->locations[0] = QorArgumentLocationEntry{&p->locations[1], QOR_ARGUMENT_PATH};
    p->locations[1] = QorArgumentLocationEntry{nullptr, QOR_ARGUMENT_QUERY};
    for (int i = 0; i < kFunctionCount; ++i) {
        QorApiFunctionEntry &e = p->functions[i];
        p->cookies[i] = QorEndpointCookie{p, &p->functions[i]};
        // Descriptions are chained in array order, and the last one ends the chain with null.
        e.description.next = i + 1 < kFunctionCount ? &p->functions[i + 1].description : nullptr;
        e.description.cookie = &p->cookies[i];
        e.description.name = kFunctions[i].name;
        e.description.nameSpace = kShortName;
        e.description.resultTypeCode = 13;
        e.description.resultTypeName = "";
        e.description.description = "";
        e.description.help = "";
        e.description.threadSafe = 1;
        e.description.asyncTypeName = "";
        e.endpoint = kFunctions[i].endpoint;
        e.path = kFunctions[i].path;
        e.method = kFunctions[i].method;
        e.methodText = "";
    }
    p->functions[0].description.arguments = p->arguments;
    p->functions[0].description.argumentCount = 2;
    p->functions[0].locations = p->locations;

    // FakeItem has fields "id" and "kind", and "kind" refers to FakeKind by name. FakeKind lists
    // Big = 2 and Small = 1. Each list is chained through next.
    p->fields[0] = QorHostFieldDescription{&p->fields[1], "id", "", 0, 12, 0, "", 0};
    p->fields[1] = QorHostFieldDescription{nullptr, "kind", "", 4, 16, 0, "FakeKind", 1};
    p->enumerators[0] = QorHostEnumeratorDescription{&p->enumerators[1], "Big", "", 2};
    p->enumerators[1] = QorHostEnumeratorDescription{nullptr, "Small", "", 1};
    p->types[0] = QorHostTypeDescription{&p->types[1], "FakeItem", kShortName, 8, "An item", nullptr, 0,
                                         p->fields, nullptr, 2};
    p->types[1] = QorHostTypeDescription{nullptr, "FakeKind", kShortName, 4, "", nullptr, 0, nullptr,
                                         p->enumerators, 2};
    p->events[0] = QorHostEventDescription{nullptr, "OnFakeReady", kShortName, "FakeItem", "Fired once", nullptr, 0};
    // The counts must match the arrays: 4 functions, 2 types, 1 event.
    p->table = QorApiTable{p->functions, kFunctionCount, p->types, 2, p->events, 1};
}

// ---- callbacks

uint8_t QOR_CALL Initialise(void *context, QorHostContext *hostContext) {
    auto *p = static_cast<Plugin *>(context);
    // Stored first, because Publish and Log below both reach the host through p->host.
    p->host = hostContext;
    QorHostApi *api = hostContext->api;
    uint32_t handle = hostContext->pluginHandle;
    api->subscribeEvent(api, "OnFakeEvent", handle, &Trampoline, p, 0);
    api->subscribeEvent(api, kLcdsEvent, handle, &Trampoline, p, 1);
    api->subscribeEvent(api, kLoginChannel, handle, &Trampoline, p, 0);
    // Published after the three subscriptions are in place. The tests see it at once with
    // publisher 1 and word 7.
    Publish(p, "OnFakeReady", Struct({{"ready", Flag(true)}, {"name", Str(kShortName)}}), 7);
    api->scheduleCallback(api, "fake-job", &FakeJob, p, 0.0, 0);

    // A synchronous GET for the login data, tagged with the plug-in's handle. The result is only
    // logged, then handed back through release.
    QorHostRequest request;
    std::memset(&request, 0, sizeof(request));
    request.method = QOR_HTTP_GET;
    request.target = kLoginDataPath;
    request.callToken = handle;
    QorHostResponse response;
    // Zeroed so that release reads as null if the host leaves it unset, which the check below
    // relies on.
    std::memset(&response, 0, sizeof(response));
    api->request(api, &response, &request);
    QorHostValue result;
    std::memcpy(&result, &response.result, sizeof(result));
    Log(p, 0,
        std::string("login data: status ") + std::to_string(response.status) + " type " + std::to_string(result.type) +
            " error " + (response.errorText ? response.errorText : "-"));
    if (response.release) response.release(&response);
    Log(p, 1, "fake initialised");
    return 1;
}

void QOR_CALL Shutdown(void *context) {
    auto *p = static_cast<Plugin *>(context);
    // With no host context there are no subscriptions to undo.
    if (p->host == nullptr) {  // unloaded without ever being initialised
        delete p;
        return;
    }
    QorHostApi *api = p->host->api;
    uint32_t handle = p->host->pluginHandle;
    // Undoes exactly the three subscriptions made in Initialise. Deleting p afterwards also frees
    // the API table and cookies the host was given.
    api->unsubscribeEvent(api, "OnFakeEvent", handle);
    api->unsubscribeEvent(api, kLcdsEvent, handle);
    api->unsubscribeEvent(api, kLoginChannel, handle);
    delete p;
}

void QOR_CALL GetMemoryStatistics(void *, QorMemoryStatistics *out) {
    // Fixed figures. The memset zeroes every other field, including reserved, which the shutdown
    // test checks after filling the struct with 0xAB.
    std::memset(out, 0, sizeof(*out));
    out->peakLiveBytes = 100;
    out->liveAllocationsAtPeak = 2;
    out->totalBytesAllocated = 300;
    out->totalAllocations = 4;
    out->totalBytesFreed = 200;
    out->totalFrees = 2;
}

} // namespace

extern "C" __attribute__((visibility("default"))) uint32_t QOR_CALL
load_qor_platform_config(QorPluginHostRecord *record) {
    // For any major other than 18 it returns without touching the record or allocating. The
    // function returns 0 either way, and the host then reports "returned no callbacks table". The
    // record's callbacks, context and apiTable all point into the one Plugin.
    if (record->versionMajor != 18) return 0;
    auto *p = new Plugin();
    p->callbacks = QorPluginCallbacks{&Initialise, &Shutdown, &GetMemoryStatistics};
    BuildApiTable(p);
    record->versionMajor = 18;
    record->versionMinor = 0;
    record->versionPatch = 0;
    record->callbacks = &p->callbacks;
    record->context = p;
    record->shortName = kShortName;
    record->apiTable = &p->table;
    return 0;
}
