/*
 * qor/plugin_api.h - the binary boundary between a plug-in host and the
 * qor-platform-config plug-in.
 *
 * Plain C. Every record here is a contract: on 32-bit targets each has the exact
 * size asserted at the bottom of this file, and records marked "packed" have no
 * padding at all. Pointers are 32 bits wide on the real target; on 64-bit builds
 * they take their natural width and the size checks do not apply.
 *
 * Every function that crosses the boundary uses the C calling convention and the
 * caller removes the arguments from the stack (QOR_CALL).
 *
 * Memory: each side frees what it allocated. A record filled by one side and read
 * by the other carries a release function or an "owned" flag where ownership
 * matters (QorHostResponse, QorHostStructureEntry).
 *
 * The life of a plug-in, as the host drives it:
 *   1. the host calls load_qor_platform_config() with a QorPluginHostRecord whose
 *      first three words hold the host's plug-in API version; the plug-in fills
 *      the rest (or ends the process when the versions are incompatible);
 *   2. callbacks->initialise(context, hostContext) hands over the host's
 *      function table; the plug-in subscribes to events and may publish;
 *   3. the host delivers events (trampolines), scheduled callbacks and requests
 *      (the endpoint callbacks of the API table);
 *   4. callbacks->shutdown(context) ends it; the host calls nothing afterwards.
 * The host makes no other call into the plug-in while 1, 2 or 4 runs, and
 * delivers events and scheduled callbacks one at a time. Endpoint callbacks may
 * run concurrently on several host threads.
 */
#ifndef QOR_PLUGIN_API_H
#define QOR_PLUGIN_API_H

#include <stdint.h>

#if defined(_WIN32)
#define QOR_CALL __cdecl
#else
#define QOR_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ values */

/* Type tag of a QorHostValue. */
typedef enum QorHostValueType {
    QOR_HOST_VALUE_NONE = 0,
    QOR_HOST_VALUE_BOOL = 1,
    QOR_HOST_VALUE_SIGNED = 2,       /* int64 */
    QOR_HOST_VALUE_UNSIGNED = 3,     /* uint64 */
    QOR_HOST_VALUE_FLOAT = 4,        /* double */
    QOR_HOST_VALUE_STRING = 5,       /* text, not owned */
    QOR_HOST_VALUE_OWNED_STRING = 6, /* text and length, owned by the record's filler */
    QOR_HOST_VALUE_BLOB = 7,         /* bytes and count, not owned */
    QOR_HOST_VALUE_OWNED_BLOB = 8,   /* bytes and count, owned */
    QOR_HOST_VALUE_COLLECTION = 9,   /* array of QorHostValue, owned */
    QOR_HOST_VALUE_STRUCTURE = 10    /* array of QorHostStructureEntry, owned */
} QorHostValueType;

#pragma pack(push, 1)

struct QorHostValue;
struct QorHostStructureEntry;

/* A value exchanged with the host: a 32-bit type tag and an 8-byte payload.
 * Packed, 12 bytes. */
typedef struct QorHostValue {
    uint32_t type; /* QorHostValueType */
    union {
        uint8_t boolean;
        int64_t i64;
        uint64_t u64;
        double f64;
        struct {
            const char *text; /* NUL-terminated */
            uint32_t length;  /* owned strings only */
        } string;
        struct {
            const uint8_t *data;
            uint32_t size;
        } blob;
        struct {
            struct QorHostValue *items;
            uint32_t count;
        } collection;
        struct {
            struct QorHostStructureEntry *entries;
            uint32_t count;
        } structure;
        uint8_t raw[8];
    } payload;
} QorHostValue;

/* One member of a structure value. Packed, 17 bytes. */
typedef struct QorHostStructureEntry {
    const char *name;  /* NUL-terminated member name */
    QorHostValue value;
    uint8_t ownsName;  /* 1 when the entry owns its name */
} QorHostStructureEntry;

#pragma pack(pop)

/* ---------------------------------------------------------------- handshake */

typedef struct QorHostApi QorHostApi;
typedef struct QorHostContext QorHostContext;
typedef struct QorApiTable QorApiTable;
typedef struct QorMemoryStatistics QorMemoryStatistics;

/* The plug-in's callbacks; `context` is word 4 of the host record. */
typedef uint8_t(QOR_CALL *QorInitialiseFn)(void *context, QorHostContext *hostContext);
typedef void(QOR_CALL *QorShutdownFn)(void *context);
typedef void(QOR_CALL *QorGetMemoryStatisticsFn)(void *context, QorMemoryStatistics *out);

/* Three function pointers, 12 bytes. */
typedef struct QorPluginCallbacks {
    QorInitialiseFn initialise;   /* non-zero result: success */
    QorShutdownFn shutdown;
    QorGetMemoryStatisticsFn getMemoryStatistics;
} QorPluginCallbacks;

/* Seven words, 28 bytes. Words 0 to 2 carry the host's plug-in API version on
 * entry and the plug-in's own version on return; the rest are outputs. */
typedef struct QorPluginHostRecord {
    uint32_t versionMajor;
    uint32_t versionMinor;
    uint32_t versionPatch;
    QorPluginCallbacks *callbacks;
    void *context;           /* first argument of every callback */
    const char *shortName;   /* owned by the plug-in */
    QorApiTable *apiTable;   /* owned by the plug-in */
} QorPluginHostRecord;

/* Given to initialise; owned by the host and valid until shutdown returns.
 * Two words, 8 bytes. */
struct QorHostContext {
    QorHostApi *api;
    uint32_t pluginHandle;
};

/* Six unsigned 64-bit allocation counters and 8 zero bytes, 56 bytes. */
struct QorMemoryStatistics {
    uint64_t peakLiveBytes;
    uint64_t liveAllocationsAtPeak;
    uint64_t totalBytesAllocated;
    uint64_t totalAllocations;
    uint64_t totalBytesFreed;
    uint64_t totalFrees;
    uint8_t reserved[8];
};

/* ------------------------------------------------------ requests, responses */

/* A (name, value) header pair, both NUL-terminated. */
typedef struct QorHeader {
    const char *name;
    const char *value;
} QorHeader;

#pragma pack(push, 1)
/* An explicit argument of a request: 16 bytes (packed). A null name marks a
 * positional argument. */
typedef struct QorRequestArgument {
    const char *name;
    QorHostValue value;
} QorRequestArgument;
#pragma pack(pop)

/* Method codes: 1 DELETE, 2 GET, 3 HEAD, 4 OPTIONS, 5 PATCH, 6 POST, 7 PUT,
 * 8 other (the text travels in methodText); 0 none. */
typedef enum QorHttpMethod {
    QOR_HTTP_NONE = 0,
    QOR_HTTP_DELETE = 1,
    QOR_HTTP_GET = 2,
    QOR_HTTP_HEAD = 3,
    QOR_HTTP_OPTIONS = 4,
    QOR_HTTP_PATCH = 5,
    QOR_HTTP_POST = 6,
    QOR_HTTP_PUT = 7,
    QOR_HTTP_OTHER = 8
} QorHttpMethod;

/* A request, in either direction. Twelve words, 48 bytes. For the plug-in's own
 * requests only method, target, arguments, argumentCount and callToken are set. */
typedef struct QorHostRequest {
    uint32_t method;                 /* QorHttpMethod */
    const char *target;              /* path, then "?" and the query when present */
    const QorRequestArgument *arguments;
    uint32_t argumentCount;
    const void *endpointCookie;      /* incoming: the function entry's cookie */
    const QorHeader *headers;
    uint32_t headerCount;
    const char *contentType;
    const uint8_t *body;
    uint32_t bodyLength;
    uint32_t callToken;              /* the plug-in's own requests: its plugin handle */
    const char *methodText;          /* read only when method is QOR_HTTP_OTHER */
} QorHostRequest;

/* Streamed response bodies. On entry *length is the buffer's size; on return
 * it is the number of bytes placed there and *more tells whether more may
 * follow. The result is non-zero on success. */
typedef uint8_t(QOR_CALL *QorStreamReadFn)(void *streamContext, uint8_t *buffer, uint32_t *length,
                                           uint8_t *more);
typedef void(QOR_CALL *QorStreamCloseFn)(void *streamContext);

struct QorHostResponse;
typedef void(QOR_CALL *QorResponseReleaseFn)(struct QorHostResponse *response);

#pragma pack(push, 1)
/* A response, packed, 62 bytes. The side that fills it sets `release`; the
 * receiver calls it (when non-null) once it is done with the record. */
typedef struct QorHostResponse {
    QorHostValue result;          /*  0: the body when not streamed */
    const char *errorText;        /* 12: null on success */
    uint8_t errorTextOwned;       /* 16 */
    uint8_t responseFlag;         /* 17 */
    uint32_t responseMode;        /* 18: 1, 2 or 3, else 0 */
    uint32_t status;              /* 22: HTTP status, 0 = not set */
    const char *contentType;      /* 26 */
    const QorHeader *headers;     /* 30 */
    uint32_t headerCount;         /* 34 */
    QorStreamReadFn streamRead;   /* 38: null when not streamed */
    QorStreamCloseFn streamClose; /* 42 */
    uint32_t expectedSize;        /* 46: capacity hint for a streamed body */
    uint32_t reserved;            /* 50 */
    void *streamContext;          /* 54 */
    QorResponseReleaseFn release; /* 58 */
} QorHostResponse;
#pragma pack(pop)

/* ------------------------------------------------------------------ events */

#pragma pack(push, 1)
/* An event on the host's bus, 24 bytes (packed). */
typedef struct QorHostEvent {
    const char *name;
    QorHostValue payload;
    uint32_t word;    /* passed through; 0 for resource events */
    void *context;    /* on delivery: the pointer given to subscribeEvent */
} QorHostEvent;
#pragma pack(pop)

typedef void(QOR_CALL *QorEventTrampolineFn)(const QorHostEvent *event);
typedef void(QOR_CALL *QorScheduledFn)(void *argument);

/* ---------------------------------------------------------------- host api */

/* The host's function table. Every entry takes the table itself first. */
struct QorHostApi {
    uint32_t(QOR_CALL *request)(QorHostApi *api, QorHostResponse *response, const QorHostRequest *request);
    uint32_t(QOR_CALL *reserved1)(QorHostApi *api, uint32_t a, uint32_t b);
    uint32_t(QOR_CALL *publishEvent)(QorHostApi *api, const QorHostEvent *event);
    uint32_t(QOR_CALL *subscribeEvent)(QorHostApi *api, const char *eventName, uint32_t pluginHandle,
                                       QorEventTrampolineFn trampoline, void *context, uint32_t flag);
    uint32_t(QOR_CALL *unsubscribeEvent)(QorHostApi *api, const char *eventName, uint32_t pluginHandle);
    uint32_t(QOR_CALL *scheduleCallback)(QorHostApi *api, const char *name, QorScheduledFn callback,
                                         void *argument, double delaySeconds, uint32_t zero);
    uint32_t(QOR_CALL *yieldRun)(QorHostApi *api);
    uint32_t(QOR_CALL *yieldBegin)(QorHostApi *api, const char *label, uint32_t zero);
    uint32_t(QOR_CALL *yieldEnd)(QorHostApi *api);
    uint32_t(QOR_CALL *writeLog)(QorHostApi *api, int32_t level, const char *message);
};

/* --------------------------------------------------- API description table */

/* Argument locations of a function's parameters. */
typedef enum QorArgumentLocation {
    QOR_ARGUMENT_ANYWHERE = 0,
    QOR_ARGUMENT_QUERY = 1,
    QOR_ARGUMENT_PATH = 2,
    QOR_ARGUMENT_HOST = 3,
    QOR_ARGUMENT_HEADER = 4,
    QOR_ARGUMENT_BODY = 5
} QorArgumentLocation;

#pragma pack(push, 1)

/* Every array below is contiguous and also chained through its first word
 * (null in the last record). Texts are NUL-terminated and owned by the plug-in
 * for its lifetime. Type codes are 1 bool .. 19 map, else 0. */

/* A function argument, 25 bytes. */
typedef struct QorHostArgumentDescription {
    struct QorHostArgumentDescription *next;
    const char *name;
    const char *description;
    uint32_t typeCode;
    uint32_t elementTypeCode;
    const char *typeName; /* for vector, enum, struct and map codes, else "" */
    uint8_t optional;
} QorHostArgumentDescription;

/* A function, 61 bytes. */
typedef struct QorHostFunctionDescription {
    struct QorHostFunctionDescription *next;
    uint32_t zero;
    const void *cookie; /* 0 here; the API table's entries put the endpoint cookie here */
    const char *name;
    const char *nameSpace;
    QorHostArgumentDescription *arguments;
    uint32_t argumentCount;
    uint32_t resultTypeCode;
    uint32_t resultElementTypeCode;
    const char *resultTypeName;
    const char *description;
    const char *help;
    uint8_t threadSafe;
    const char *asyncTypeName;
    const char *const *tags;
    uint32_t tagCount;
} QorHostFunctionDescription;

/* An event, 28 bytes. */
typedef struct QorHostEventDescription {
    struct QorHostEventDescription *next;
    const char *name;
    const char *nameSpace;
    const char *payloadTypeName;
    const char *description;
    const char *const *tags;
    uint32_t tagCount;
} QorHostEventDescription;

/* A struct field, 29 bytes, in registration order. */
typedef struct QorHostFieldDescription {
    struct QorHostFieldDescription *next;
    const char *name;
    const char *description;
    uint32_t offset;
    uint32_t typeCode;
    uint32_t elementTypeCode;
    const char *typeName;
    uint8_t optional;
} QorHostFieldDescription;

/* An enumerator, 16 bytes, in name order. */
typedef struct QorHostEnumeratorDescription {
    struct QorHostEnumeratorDescription *next;
    const char *name;
    const char *description;
    int32_t value;
} QorHostEnumeratorDescription;

/* A struct or enum type, 40 bytes. A struct has fields, an enum enumerators. */
typedef struct QorHostTypeDescription {
    struct QorHostTypeDescription *next;
    const char *name;
    const char *nameSpace;
    uint32_t size;
    const char *description;
    const char *const *tags;
    uint32_t tagCount;
    QorHostFieldDescription *fields;
    QorHostEnumeratorDescription *enumerators;
    uint32_t memberCount; /* fields, or enumerators */
} QorHostTypeDescription;

/* Where one parameter may be bound from, 8 bytes. */
typedef struct QorArgumentLocationEntry {
    struct QorArgumentLocationEntry *next;
    uint32_t location; /* QorArgumentLocation */
} QorArgumentLocationEntry;

/* A list of texts attached to an endpoint, 12 bytes. */
typedef struct QorStringListEntry {
    struct QorStringListEntry *next;
    const char *const *strings;
    uint32_t count;
} QorStringListEntry;

/* Handed back in QorHostRequest.endpointCookie. */
typedef struct QorEndpointCookie {
    void *plugin;
    const void *function;
} QorEndpointCookie;

typedef void(QOR_CALL *QorEndpointFn)(QorHostResponse *response, const QorHostRequest *request);

/* One callable function, 90 bytes: its description (with the cookie at offset 8)
 * followed by its endpoint data. */
typedef struct QorApiFunctionEntry {
    QorHostFunctionDescription description; /*  0 */
    QorEndpointFn endpoint;                 /* 61 */
    QorArgumentLocationEntry *locations;    /* 65: one per argument */
    const char *path;                       /* 69: path template */
    uint32_t method;                        /* 73: QorHttpMethod */
    uint8_t endpointFlag;                   /* 77 */
    QorStringListEntry *stringLists;        /* 78 */
    uint32_t stringListCount;               /* 82 */
    const char *methodText;                 /* 86 */
} QorApiFunctionEntry;

#pragma pack(pop)

/* The plug-in's API table, six words, 24 bytes. */
struct QorApiTable {
    QorApiFunctionEntry *functions;
    uint32_t functionCount;
    QorHostTypeDescription *types;
    uint32_t typeCount;
    QorHostEventDescription *events;
    uint32_t eventCount;
};

/* ------------------------------------------------------------------ export */

#define QOR_PLUGIN_EXPORT_NAME "load_qor_platform_config"
typedef uint32_t(QOR_CALL *QorLoadPluginFn)(QorPluginHostRecord *record);

/* ---------------------------------------------------------- layout checks */

#if defined(__cplusplus)
#define QOR_STATIC_ASSERT static_assert
#else
#define QOR_STATIC_ASSERT _Static_assert
#endif
#include <stddef.h>

#if UINTPTR_MAX == 0xFFFFFFFFu
QOR_STATIC_ASSERT(sizeof(QorHostValue) == 12, "QorHostValue");
QOR_STATIC_ASSERT(sizeof(QorHostStructureEntry) == 17, "QorHostStructureEntry");
QOR_STATIC_ASSERT(offsetof(QorHostStructureEntry, ownsName) == 16, "QorHostStructureEntry.ownsName");
QOR_STATIC_ASSERT(sizeof(QorPluginCallbacks) == 12, "QorPluginCallbacks");
QOR_STATIC_ASSERT(sizeof(QorPluginHostRecord) == 28, "QorPluginHostRecord");
QOR_STATIC_ASSERT(sizeof(QorHostContext) == 8, "QorHostContext");
QOR_STATIC_ASSERT(sizeof(QorHostApi) == 40, "QorHostApi");
QOR_STATIC_ASSERT(sizeof(QorMemoryStatistics) == 56, "QorMemoryStatistics");
QOR_STATIC_ASSERT(sizeof(QorRequestArgument) == 16, "QorRequestArgument");
QOR_STATIC_ASSERT(sizeof(QorHostRequest) == 48, "QorHostRequest");
QOR_STATIC_ASSERT(offsetof(QorHostRequest, callToken) == 40, "QorHostRequest.callToken");
QOR_STATIC_ASSERT(sizeof(QorHostResponse) == 62, "QorHostResponse");
QOR_STATIC_ASSERT(offsetof(QorHostResponse, errorText) == 12, "QorHostResponse.errorText");
QOR_STATIC_ASSERT(offsetof(QorHostResponse, responseFlag) == 17, "QorHostResponse.responseFlag");
QOR_STATIC_ASSERT(offsetof(QorHostResponse, responseMode) == 18, "QorHostResponse.responseMode");
QOR_STATIC_ASSERT(offsetof(QorHostResponse, status) == 22, "QorHostResponse.status");
QOR_STATIC_ASSERT(offsetof(QorHostResponse, contentType) == 26, "QorHostResponse.contentType");
QOR_STATIC_ASSERT(offsetof(QorHostResponse, streamRead) == 38, "QorHostResponse.streamRead");
QOR_STATIC_ASSERT(offsetof(QorHostResponse, expectedSize) == 46, "QorHostResponse.expectedSize");
QOR_STATIC_ASSERT(offsetof(QorHostResponse, streamContext) == 54, "QorHostResponse.streamContext");
QOR_STATIC_ASSERT(offsetof(QorHostResponse, release) == 58, "QorHostResponse.release");
QOR_STATIC_ASSERT(sizeof(QorHostEvent) == 24, "QorHostEvent");
QOR_STATIC_ASSERT(offsetof(QorHostEvent, word) == 16, "QorHostEvent.word");
QOR_STATIC_ASSERT(sizeof(QorApiTable) == 24, "QorApiTable");
QOR_STATIC_ASSERT(sizeof(QorHostArgumentDescription) == 25, "QorHostArgumentDescription");
QOR_STATIC_ASSERT(offsetof(QorHostArgumentDescription, optional) == 24, "QorHostArgumentDescription.optional");
QOR_STATIC_ASSERT(sizeof(QorHostFunctionDescription) == 61, "QorHostFunctionDescription");
QOR_STATIC_ASSERT(offsetof(QorHostFunctionDescription, name) == 12, "QorHostFunctionDescription.name");
QOR_STATIC_ASSERT(offsetof(QorHostFunctionDescription, threadSafe) == 48, "QorHostFunctionDescription.threadSafe");
QOR_STATIC_ASSERT(offsetof(QorHostFunctionDescription, asyncTypeName) == 49, "QorHostFunctionDescription.asyncTypeName");
QOR_STATIC_ASSERT(offsetof(QorHostFunctionDescription, tagCount) == 57, "QorHostFunctionDescription.tagCount");
QOR_STATIC_ASSERT(sizeof(QorHostEventDescription) == 28, "QorHostEventDescription");
QOR_STATIC_ASSERT(sizeof(QorHostFieldDescription) == 29, "QorHostFieldDescription");
QOR_STATIC_ASSERT(offsetof(QorHostFieldDescription, optional) == 28, "QorHostFieldDescription.optional");
QOR_STATIC_ASSERT(sizeof(QorHostEnumeratorDescription) == 16, "QorHostEnumeratorDescription");
QOR_STATIC_ASSERT(sizeof(QorHostTypeDescription) == 40, "QorHostTypeDescription");
QOR_STATIC_ASSERT(sizeof(QorArgumentLocationEntry) == 8, "QorArgumentLocationEntry");
QOR_STATIC_ASSERT(sizeof(QorStringListEntry) == 12, "QorStringListEntry");
QOR_STATIC_ASSERT(sizeof(QorApiFunctionEntry) == 90, "QorApiFunctionEntry");
QOR_STATIC_ASSERT(offsetof(QorApiFunctionEntry, endpoint) == 61, "QorApiFunctionEntry.endpoint");
QOR_STATIC_ASSERT(offsetof(QorApiFunctionEntry, locations) == 65, "QorApiFunctionEntry.locations");
QOR_STATIC_ASSERT(offsetof(QorApiFunctionEntry, path) == 69, "QorApiFunctionEntry.path");
QOR_STATIC_ASSERT(offsetof(QorApiFunctionEntry, method) == 73, "QorApiFunctionEntry.method");
QOR_STATIC_ASSERT(offsetof(QorApiFunctionEntry, endpointFlag) == 77, "QorApiFunctionEntry.endpointFlag");
QOR_STATIC_ASSERT(offsetof(QorApiFunctionEntry, stringLists) == 78, "QorApiFunctionEntry.stringLists");
QOR_STATIC_ASSERT(offsetof(QorApiFunctionEntry, methodText) == 86, "QorApiFunctionEntry.methodText");
#endif

#ifdef __cplusplus
}
#endif

#endif /* QOR_PLUGIN_API_H */
