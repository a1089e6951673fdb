// Scenarios: a file (JSON or YAML) of steps that drive a host the way a
// client session would. The document is either a list of steps or an object
// {"autoRunJobs": bool (default true), "steps": [...]}. Each step is an
// object whose "do" names its kind:
//
//   lcds             class, body | bodyFile, clientId, subtopic;
//                    configs | configsFile (a configuration document),
//                    compress (gzip + base64 the document), delta: when a
//                    document is given, the body gets {configs, compressed,
//                    delta} filled from it.
//   set-resource     path, value | valueFile   (Create, or Update if known)
//   update-resource  path, value | valueFile   (Update)
//   delete-resource  path                      (Delete)
//   request          method (GET), path, query (object or text), headers
//                    (object), body (text as is, other values as JSON) |
//                    bodyFile, contentType, expect {status, value, error}
//   publish          name, payload, word
//   run-jobs         advance (seconds on the host's clock, default 0)
//
// File names are relative to the scenario's folder. With autoRunJobs the
// host's loop turns (pending jobs run) after Initialise and after every step.
#ifndef QOR_HOST_SCENARIO_H
#define QOR_HOST_SCENARIO_H

#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/status.h"
#include "host/value.h"

namespace QorHost {

struct ScenarioStep {
    size_t number = 0;  // from 1
    std::string kind;   // the "do" text
    Value fields;         // the step object, with files already read in
};

struct Scenario {
    std::string path;
    bool autoRunJobs = true;
    std::vector<ScenarioStep> steps;
};

// Reads and checks a scenario. Errors name the file, and the step number,
// kind and reason when a step is at fault.
Status LoadScenario(const std::string &path, Scenario *out);
// The same from text; `path` names it in messages and anchors file names.
Status ParseScenario(const std::string &text, const std::string &path, Scenario *out);

// Runs the steps on `host` (whose plug-ins are already initialised). Every
// published event and log line, and every response, is handed to `emit` as
// one Value in the order it happened. Stops at the first failed step or
// expectation, with a message naming the step.
Status RunScenario(Host *host, const Scenario &scenario, const std::function<void(const Value &)> &emit);

// One step on its own (also used by the HTTP front's scenario option).
Status RunStep(Host *host, const Scenario &scenario, const ScenarioStep &step,
               const std::function<void(const Value &)> &emit);

} // namespace QorHost

#endif
