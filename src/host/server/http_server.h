// HTTP/1.1 from Boost.Beast on a few I/O threads, apart from the work behind it. Every
// connection is handled asynchronously, so a slow or idle client holds no thread; each has
// limits: the size of the request's header and body (a body past its limit is answered
// 413 as soon as its length shows it, before it is read), the time a request may take to
// arrive (408 once part of it came; an idle connection is simply closed), and the number
// of connections open at once (503 beyond it). One line per request goes to the log.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

struct HttpLimits {
  std::size_t maxHeaderBytes = 8 * 1024;
  std::size_t maxBodyBytes = 1024 * 1024;
  // Requests whose bodies may be large (HttpHandler::BodyLimit) arriving at once; more are
  // answered 503 from their header, so that connections cannot hold more memory than this
  // many bodies.
  std::size_t maxUploads = 64;
  std::chrono::milliseconds requestTime{10'000};  // to arrive, and to wait idle between two
  std::size_t maxConnections = 1000;
};

// Answers requests. Handle runs on an I/O thread and must not wait; `respond` takes the
// response once, from any thread, at any later time.
class HttpHandler {
 public:
  using Respond = std::function<void(HttpResponse response)>;
  // A request whose body is worth more than this is an upload (HttpLimits::maxUploads).
  static constexpr std::size_t SmallBody = 4096;
  virtual ~HttpHandler() = default;
  // The largest body this request may have, from its header (its body not read yet); at
  // most HttpLimits::maxBodyBytes counts.
  virtual std::size_t BodyLimit(const HttpRequest& header) const = 0;
  virtual void Handle(HttpRequest request, const std::string& client, Respond respond) = 0;
};

// A plain error response in the API's form: {"error": message}.
HttpResponse ErrorResponse(unsigned status, const std::string& message, unsigned version = 11);

class HttpServer {
 public:
  HttpServer(boost::asio::io_context& context, HttpHandler& handler, HttpLimits limits);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on the address; false with `error` set. Then Local() is the address taken.
  bool Listen(const boost::asio::ip::tcp::endpoint& endpoint, std::string& error);
  boost::asio::ip::tcp::endpoint Local() const { return local_; }

  // For a clean stop: no new connection is taken, idle ones are closed, and each busy one
  // is closed once its response is written.
  void Stop();
  std::size_t Connections() const { return shared_->connections.load(); }

 private:
  class Session;
  // What the connections share with the server; it lives as long as the last of them,
  // which may outlast the server object while the I/O context lets go of them.
  struct Shared {
    HttpHandler& handler;
    HttpLimits limits;
    std::atomic<std::size_t> connections{0};
    std::atomic<std::size_t> uploads{0};
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  };
  void Accept();

  boost::asio::io_context& context_;
  std::shared_ptr<Shared> shared_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::endpoint local_;
};
