/*
 * Serves HTTP/1 connections on Asio, with one Session for each accepted socket. A session loops
 * through Read, OnHeader, OnRead, the handler, Write and OnWrite, and then reads again or closes;
 * a request that cannot be taken goes through Refuse instead. Each session's callbacks run on its
 * own strand, so its fields need no lock, while the counters, the session map and the stop flag
 * live in the Shared object that the server and its sessions hold together. Pending callbacks own
 * the session, which is destroyed when the last of them is gone.
 */
#include "host/server/http_server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "host/server/server_log.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::chrono::seconds WriteTime{30};  // a client must take its answer in this time

// The Date header, made again once a second per thread.
const std::string& HttpDate() {
  // Thread-local, so no lock is needed; the returned reference is to this thread's text, which a
  // later call on the same thread may rewrite.
  thread_local std::time_t made = 0;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  if (now != made) {
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    text = buffer;
    made = now;
  }
  return text;
}

std::string Milliseconds(std::chrono::steady_clock::duration duration) {
  const double ms = std::chrono::duration<double, std::milli>(duration).count();
  char text[32];
  std::snprintf(text, sizeof text, "%.1fms", ms);
  return text;
}

}  // namespace

// The body must be set before prepare_payload, which derives Content-Length from it; Write reads
// that field when it answers a HEAD request.
HttpResponse ErrorResponse(unsigned status, const std::string& message, unsigned version) {
  HttpResponse response{static_cast<http::status>(status), version};
  response.set(http::field::content_type, "application/json");
  response.body() = nlohmann::json{{"error", message}}.dump(-1, ' ', true) + "\n";
  response.prepare_payload();
  return response;
}

class HttpServer::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(std::shared_ptr<Shared> shared, tcp::socket socket)
      : shared_(std::move(shared)), stream_(std::move(socket)), timer_(stream_.get_executor()) {
    // Counted from construction to destruction, so a session that is closed but still has
    // callbacks pending holds its place against maxConnections.
    ++shared_->connections;
    beast::error_code ec;
    // This fails when the peer has already gone; the client's address then stays empty.
    const tcp::endpoint peer = stream_.socket().remote_endpoint(ec);
    if (!ec) client_ = peer.address().to_string();
  }
  ~Session() {
    EndUpload();
    {
      const std::lock_guard lock(shared_->mutex);
      shared_->sessions.erase(this);
    }
    --shared_->connections;
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Separate from the constructor, because weak_from_this and shared_from_this work only once a
  // shared_ptr owns the session. The map holds weak pointers: an owning one would keep the session
  // alive, and its destructor, which removes the entry, would never run.
  void Start() {
    {
      const std::lock_guard lock(shared_->mutex);
      shared_->sessions.emplace(this, weak_from_this());
    }
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->Read(); });
  }

  // On the session's strand: an idle connection closes now, a busy one after its answer.
  void Stop() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      self->closing_ = true;
      if (!self->busy_) self->Close();
    });
  }

 private:
  // Starts one request. A single timer covers header and body together; OnRead cancels it.
  void Read() {
    if (closing_) return Close();
    // A parser serves one message only, so each request gets a new one.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(shared_->limits.maxHeaderBytes));
    parser_->body_limit(shared_->limits.maxBodyBytes);
    // A timer of its own rather than the stream's, which would close the socket: a
    // request that is late gets told so.
    stream_.expires_never();
    timedOut_ = false;
    reading_ = true;
    // A cancelled timer's callback may already be queued and arrive without an error. The number
    // tells it that its read is over, even when the next one has begun.
    const std::uint64_t read = ++reads_;
    timer_.expires_after(shared_->limits.requestTime);
    timer_.async_wait([self = shared_from_this(), read](beast::error_code ec) {
      // Only for the read it was set for, while it is still under way.
      if (ec || !self->reading_ || self->reads_ != read) return;
      self->timedOut_ = true;
      beast::error_code ignored;
      // Cancelling makes the pending read end with operation_aborted while the socket stays open
      // for the 408 answer.
      self->stream_.socket().cancel(ignored);
    });
    bodyLimit_ = shared_->limits.maxBodyBytes;
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
  }

  // The header is in: the body's limit is the handler's, and an upload needs a place.
  void OnHeader(beast::error_code ec) {
    // A request without a body is complete with its header and needs neither a body limit nor an
    // upload's place.
    if (ec || parser_->is_done()) return OnRead(ec);
    const HttpLimits& limits = shared_->limits;
    bodyLimit_ = std::min(limits.maxBodyBytes, shared_->handler.BodyLimit(parser_->get()));
    const auto length = parser_->content_length();
    // A declared length that is too large is refused before its body is read. A chunked body
    // declares none, so the parser's own limit, set below, has to catch it.
    if (length && *length > bodyLimit_) return OnRead(http::error::body_limit);
    if (bodyLimit_ > HttpHandler::SmallBody) {
      if (shared_->uploads.load() >= limits.maxUploads) {
        // OnRead normally does this, but it is skipped here, and the log line needs the method and
        // target.
        Describe();
        HttpResponse busy =
            ErrorResponse(503, "too many requests are arriving at once; try again soon");
        busy.set(http::field::retry_after, "1");
        return Refuse(std::move(busy));
      }
      ++shared_->uploads;
      uploading_ = true;
    }
    parser_->body_limit(bodyLimit_);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code read, std::size_t) { self->OnRead(read); });
  }

  // The method and target of the request being read, for the log.
  void Describe() {
    if (!parser_->is_header_done()) return;
    method_ = std::string(parser_->get().method_string());
    target_ = std::string(parser_->get().target());
    version_ = parser_->get().version();
  }

  // May be called repeatedly: the flag makes sure that a place is given back once, whichever of
  // OnRead, Close and the destructor comes first.
  void EndUpload() {
    if (!uploading_) return;
    uploading_ = false;
    --shared_->uploads;
  }

  void OnRead(beast::error_code ec) {
    // The time in the log starts here, so it covers handling and sending but not the request's
    // arrival.
    started_ = std::chrono::steady_clock::now();
    reading_ = false;
    EndUpload();
    timer_.cancel();
    // Must come before the next test: a timed-out read also ends with operation_aborted and would
    // otherwise be closed without its 408.
    if (timedOut_) ec = beast::error::timeout;
    if (ec == http::error::end_of_stream || ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || ec == asio::error::eof) {
      return Close();
    }
    const auto& limits = shared_->limits;
    Describe();
    if (ec == beast::error::timeout) {
      // Nothing came: an idle connection, closed without a word.
      if (!parser_->got_some() && buffer_.size() == 0) return Close();
      return Refuse(ErrorResponse(408, "the request did not arrive within " +
                                           std::to_string(limits.requestTime.count()) + " ms"));
    }
    if (ec == http::error::body_limit) {
      return Refuse(ErrorResponse(413, "the request's body is larger than the " +
                                           std::to_string(bodyLimit_) +
                                           " bytes this server takes here"));
    }
    if (ec == http::error::header_limit) {
      return Refuse(ErrorResponse(431, "the request's header is larger than the " +
                                           std::to_string(limits.maxHeaderBytes) +
                                           " bytes this server takes"));
    }
    if (ec) return Refuse(ErrorResponse(400, "a malformed request: " + ec.message()));

    // From here until OnWrite, Stop only marks the session as closing, and the answer still goes
    // out.
    busy_ = true;
    HttpRequest request = parser_->release();
    // Both are taken now, because the request is moved into the handler below.
    keepAlive_ = request.keep_alive();
    head_ = request.method() == http::verb::head;
    // The answer may come from another thread, so it is posted to the strand before it touches the
    // session. The callback's `self` keeps the session alive while the handler works.
    shared_->handler.Handle(std::move(request), client_,
                            [self = shared_from_this()](HttpResponse response) {
                              asio::post(self->stream_.get_executor(),
                                         [self, response = std::move(response)]() mutable {
                                           self->Write(std::move(response));
                                         });
                            });
  }

  // An answer to a request that could not be read whole; the connection closes after it.
  void Refuse(HttpResponse response) {
    // What is left of the request may still be on its way and would be read as the start of the
    // next one, so the connection cannot be kept. `head_` still describes an earlier request and
    // would strip this answer's body.
    busy_ = true;
    keepAlive_ = false;
    head_ = false;
    Write(std::move(response));
  }

  void Write(HttpResponse response) {
    // Set before keep_alive is used, as its meaning depends on the version: HTTP/1.1 keeps a
    // connection by default, HTTP/1.0 only when a header says so.
    response.version(version_ == 10 ? 10 : 11);
    response.set(http::field::server, "coilrush-server");
    response.set(http::field::date, HttpDate());
    // Client, session, server and handler must all agree to keep the connection.
    const bool keep = keepAlive_ && !closing_ && !shared_->stopping && response.keep_alive();
    response.keep_alive(keep);
    if (head_) {
      // The length of what a GET would send, and nothing of it.
      const std::string length(response[http::field::content_length]);
      response.body().clear();
      response.set(http::field::content_length, length);
    }
    // async_write refers to the message without copying it, so the session owns it until OnWrite.
    response_ = std::make_unique<HttpResponse>(std::move(response));
    stream_.expires_after(WriteTime);
    http::async_write(stream_, *response_,
                      [self = shared_from_this(), keep](beast::error_code ec, std::size_t) {
                        self->OnWrite(ec, keep);
                      });
  }

  void OnWrite(beast::error_code ec, bool keep) {
    // A dash stands for a method or target that never arrived. A line reads like `GET /play/ 200
    // 1.3ms`. The status comes from the response, so this has to run before it is released.
    LogLine((method_.empty() ? std::string("-") : LogSafe(method_)) + " " +
            (target_.empty() ? std::string("-") : LogSafe(target_)) + " " +
            std::to_string(response_->result_int()) + " " +
            Milliseconds(std::chrono::steady_clock::now() - started_));
    response_.reset();
    busy_ = false;
    method_.clear();
    target_.clear();
    if (ec || !keep) return Close();
    Read();
  }

  // Can run twice: closing under a pending read makes that read end with operation_aborted, and
  // OnRead calls this again. Errors are ignored because the peer may already be gone.
  void Close() {
    EndUpload();
    timer_.cancel();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  std::shared_ptr<Shared> shared_;
  beast::tcp_stream stream_;
  asio::steady_timer timer_;
  bool timedOut_ = false;
  bool reading_ = false;
  bool uploading_ = false;  // holds one of the uploads' places
  std::size_t bodyLimit_ = 0;
  std::uint64_t reads_ = 0;
  // Kept across requests, since it may already hold the first bytes of the next one.
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::unique_ptr<HttpResponse> response_;
  std::string client_;
  std::string method_;
  std::string target_;
  unsigned version_ = 11;
  bool keepAlive_ = false;
  bool head_ = false;
  bool busy_ = false;
  bool closing_ = false;
  std::chrono::steady_clock::time_point started_;
};

HttpServer::HttpServer(asio::io_context& context, HttpHandler& handler, HttpLimits limits)
    : context_(context), shared_(std::make_shared<Shared>(handler, limits)), acceptor_(context) {}

HttpServer::~HttpServer() = default;

bool HttpServer::Listen(const tcp::endpoint& endpoint, std::string& error) {
  beast::error_code ec;
  // Each step runs only if the one before it succeeded, so `ec` still holds the first error when
  // it is reported.
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  // Asked of the socket rather than copied, so that with port 0 it holds the port the system
  // chose.
  if (!ec) local_ = acceptor_.local_endpoint(ec);
  if (ec) {
    error = "cannot listen on " + endpoint.address().to_string() + ":" +
            std::to_string(endpoint.port()) + ": " + ec.message();
    return false;
  }
  Accept();
  return true;
}

void HttpServer::Accept() {
  // Each socket gets a strand of its own, which its session's reads, writes and timer use. The
  // callback holds a plain `this`, so the server must outlive it.
  acceptor_.async_accept(asio::make_strand(context_), [this](beast::error_code ec,
                                                             tcp::socket socket) {
    // Returning without another Accept ends the loop.
    if (shared_->stopping || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, say: try again in a moment rather than spin.
      LogLine("cannot take a connection: " + ec.message());
      auto timer = std::make_shared<asio::steady_timer>(context_, std::chrono::milliseconds(50));
      // The callback holds the timer, which would otherwise be destroyed, and so cancelled, on
      // leaving this block.
      timer->async_wait([this, timer](beast::error_code) {
        if (!shared_->stopping) Accept();
      });
      return;
    }
    if (shared_->connections.load() >= shared_->limits.maxConnections) {
      // Answered at once and closed; the socket is new, so its buffer takes the answer.
      HttpResponse response = ErrorResponse(503, "too many connections; try again later");
      response.set(http::field::retry_after, "1");
      response.keep_alive(false);
      std::ostringstream text;
      text << response;
      beast::error_code ignored;
      // Non-blocking, so that a slow peer cannot hold up the accept loop.
      socket.non_blocking(true, ignored);
      socket.write_some(asio::buffer(text.str()), ignored);
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      socket.close(ignored);
      LogLine("- - 503 too many connections");
    } else {
      // Answers go out as they are written, not held back for more.
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<Session>(shared_, std::move(socket))->Start();
    }
    Accept();
  });
}

void HttpServer::Stop() {
  // Set first, so that an accept or a retry timer finishing meanwhile does not start the loop
  // again, and answers written from now on close their connections.
  shared_->stopping = true;
  asio::post(context_, [this] {
    beast::error_code ignored;
    acceptor_.close(ignored);
  });
  // Declared outside the lock on purpose: if one of these turns out to be the last owner, the
  // session's destructor takes the same mutex and must not run while it is held.
  std::vector<std::shared_ptr<Session>> live;
  {
    const std::lock_guard lock(shared_->mutex);
    for (auto& [pointer, weak] : shared_->sessions) {
      if (auto session = weak.lock()) live.push_back(std::move(session));
    }
  }
  // Only posts to each session's strand, so this returns before the connections are closed.
  for (const auto& session : live) session->Stop();
}
