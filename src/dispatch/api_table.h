// The API table: the record that describes the plug-in's callable functions,
// types and events to the host, with one endpoint callback per function.
//
// Layout (see qor/plugin_api.h): a QorApiTable whose function array holds one
// 90-byte QorApiFunctionEntry per registered function. Each entry starts with
// the function's 61-byte host-form description (the cookie at offset 8 is a
// QorEndpointCookie {plugin object, function descriptor}), then the endpoint
// callback, argument locations, path, method, endpoint flag, string lists and
// method text. Every array is contiguous and chained through its first word.
#ifndef QOR_DISPATCH_API_TABLE_H
#define QOR_DISPATCH_API_TABLE_H

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "qor/plugin_api.h"

namespace Kest {

class BindingRegistry;
class HostDescription;
class Route;

// Built once; afterwards every member is read-only, so the host may call the
// endpoint callbacks from several threads at once. No lock: nothing changes
// after construction. The registry must outlive the table, and must not lose
// functions while the table lives (entries point at its function records).
class ApiTable {
 public:
  // Describes every function, type and event of `registry`. `plugin` becomes
  // the first word of every endpoint cookie. The route of every function is
  // built here, once, and reused by all its requests.
  ApiTable(const BindingRegistry& registry, void* plugin);
  ~ApiTable();

  ApiTable(const ApiTable&) = delete;
  ApiTable& operator=(const ApiTable&) = delete;

  // The 24-byte record handed to the host; valid until the table is destroyed.
  QorApiTable* Table() { return &table_; }
  const QorApiTable* Table() const { return &table_; }

  // The endpoint callback stored in every entry: recovers the function from
  // request->endpointCookie, then dispatches the request to that function's
  // route alone. A null request or cookie is answered with "Invalid function"
  // and status 404. The cookie must be one handed out by a live ApiTable.
  static void QOR_CALL Endpoint(QorHostResponse* response, const QorHostRequest* request);

 private:
  // What an endpoint cookie points at. The public QorEndpointCookie comes
  // first, so the host's pointer to it is also a pointer to this record.
  struct EndpointBinding {
    QorEndpointCookie cookie;
    const Route* route;
  };

  const char* Keep(const std::string& text);

  QorApiTable table_{};
  std::unique_ptr<HostDescription> description_;
  std::vector<QorApiFunctionEntry> functions_;
  std::unique_ptr<EndpointBinding[]> bindings_;
  std::vector<std::unique_ptr<Route>> routes_;
  std::vector<std::vector<QorArgumentLocationEntry>> locations_;
  std::vector<std::vector<QorStringListEntry>> stringLists_;
  std::vector<std::vector<const char*>> stringArrays_;
  std::deque<std::string> texts_;  // a deque never moves its elements
};

}  // namespace Kest

#endif  // QOR_DISPATCH_API_TABLE_H
