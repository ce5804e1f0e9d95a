#include "outside/ftpapi/connections.h"

#include <list>
#include <mutex>
#include <vector>

std::atomic<unsigned long> gLogOffGeneration{0};

static std::mutex gLock;
// Made on first use.  Not destroyed with the other statics, since threads
// may still release connections while the process runs its exit handlers;
// freed when the module is unloaded or the process ends with no connection
// left (FreeRegistry), so that a module loaded and freed again and again
// loses nothing.
static std::list<Connection*>* gRegistry = nullptr;

static std::list<Connection*>& Registry() {
  if (gRegistry == nullptr) gRegistry = new std::list<Connection*>;
  return *gRegistry;
}

__attribute__((destructor)) static void FreeRegistry() {
  std::lock_guard<std::mutex> hold(gLock);
  if (gRegistry != nullptr && gRegistry->empty()) {
    delete gRegistry;
    gRegistry = nullptr;
  }
}

static void Close(Connection* connection) {
  if (connection->curl) curl_easy_cleanup(connection->curl);
  if (connection->multi) curl_multi_cleanup(connection->multi);
  delete connection;
}

// Closes the connections a thread still holds when it ends.
struct ThreadConnections {
  ~ThreadConnections() {
    std::vector<Connection*> ending;
    {
      std::lock_guard<std::mutex> hold(gLock);
      auto& registry = Registry();
      for (auto it = registry.begin(); it != registry.end();) {
        if ((*it)->owner == std::this_thread::get_id() && !(*it)->busy) {
          ending.push_back(*it);
          it = registry.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (Connection* connection : ending) Close(connection);
  }
};

Connection* AcquireConnection(const std::string& login, unsigned long* generation) {
  static thread_local ThreadConnections atThreadEnd;
  (void)&atThreadEnd;
  std::lock_guard<std::mutex> hold(gLock);
  *generation = gLogOffGeneration.load();
  for (Connection* connection : Registry()) {
    if (connection->owner == std::this_thread::get_id() && connection->login == login &&
        !connection->busy) {
      connection->busy = true;
      return connection;
    }
  }
  auto* connection = new (std::nothrow) Connection;
  if (connection == nullptr) return nullptr;
  connection->owner = std::this_thread::get_id();
  connection->login = login;
  connection->busy = true;
  connection->generation = *generation;
  Registry().push_back(connection);
  return connection;
}

void ReleaseConnection(Connection* connection, bool close) {
  {
    std::lock_guard<std::mutex> hold(gLock);
    connection->busy = false;
    if (!close && connection->generation == gLogOffGeneration.load()) return;
    Registry().remove(connection);
  }
  Close(connection);
}

void LogOffAll() {
  std::vector<Connection*> ending;
  {
    std::lock_guard<std::mutex> hold(gLock);
    ++gLogOffGeneration;
    auto& registry = Registry();
    for (auto it = registry.begin(); it != registry.end();) {
      if (!(*it)->busy) {
        ending.push_back(*it);
        it = registry.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Closing sends QUIT; done outside the lock so that other threads' calls
  // are not held up by a slow server.
  for (Connection* connection : ending) Close(connection);
}
