#pragma once
// THttpCli: the HTTP/1.0 client of the download engine.
//
// One request at a time over an asynchronous TWSocket; never blocks. The
// reply header is parsed line by line, redirects are followed by the client
// itself, and the body goes to BodyStream and to the events. The client's own
// failures (name lookup, connection, abort, a broken reply) end the request
// with ReplyCode 404 and a fixed ReplyReason, so that users read one pair of
// fields for every outcome; EndCode names the end, so nobody reads the text. Every step runs in a socket
// event or in one of three messages the client posts to itself (done, ready, relocate).
//
// Window thread only. Handlers of OnHeaderEnd, OnDocBegin and OnStateChange
// may call Abort; they must not destroy the client (use deleteLater).
#include "platform/net/WSocket.h"
#include "vantrel/engine/net/FetchOutcome.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

enum class THttpClientState : uint8_t {
    Ready = 0,
    Starting = 1,
    Connected = 2,
    Lookup = 3,
    Connecting = 4,
    WaitingHeader = 5,
    WaitingBody = 6,
    Aborting = 7,
};

enum class THttpRequest : uint8_t { None = 0, Get = 1, Post = 2, Head = 3 };

class EHttpException : public std::runtime_error {
  public:
    EHttpException(const std::string& msg, int code) : std::runtime_error(msg), ErrorCode(code) {}
    int ErrorCode;
};

// RequestDoneError values of the client's own failures (socket failures carry
// the socket's error number).
enum : uint16_t {
    httperrNone = 0,
    httperrAborted = 3,
    httperrBadReply = 4,        // line or header too long, unreadable number
    httperrBodyIncomplete = 5,  // connection ended before Content-Length bytes
    httperrRedirect = 6,        // too many redirects, a loop, or an unusable Location
    httperrScheme = 7,          // not an http: address
};

// Bounds of one reply header; past them the request fails instead of growing.
constexpr int kHttpRecvBufferSize = 8192;  // longest header line
constexpr int kHttpBodyBlockSize = 65536;  // most body bytes taken from the socket at once
constexpr int kHttpMaxHeaderLines = 1000;  // lines of one reply header
constexpr int kHttpMaxRedirects = 20;
constexpr int kHttpMaxChunkLine = 1024;  // a chunk-size line with its extensions

// Calls fn(name, value) for every "Name: value" line of a reply header, both lower-cased,
// the value without its leading blanks; lines without ":" are passed over.
void ForEachHeaderField(const std::vector<std::string>& header,
                        const std::function<void(std::string_view name, std::string_view value)>& fn);

// Splits an address into its parts (see the .cpp for the accepted forms).
void SplitHttpUrl(const std::string& url, std::string& scheme, std::string& user, std::string& password,
                  std::string& host, std::string& port, std::string& path);
// "Sun, 06 Nov 1994 08:49:37" for a day-count date-time (days since 1899-12-30).
std::string HttpDateText(double dateTime);
// Resolves a Location value against the address it was received for.
std::string ResolveHttpLocation(const std::string& base, const std::string& location);

class THttpCli : public QObject {
    Q_OBJECT
  public:
    using TNotifyEvent = std::function<void(THttpCli* sender)>;
    using TOnCommand = std::function<void(THttpCli* sender, const std::string& s)>;
    using TDocDataEvent = std::function<void(THttpCli* sender, const char* buffer, int len)>;
    using THttpRequestDone = std::function<void(THttpCli* sender, THttpRequest rqType, uint16_t error)>;
    using TCookieRcvdEvent = std::function<void(THttpCli* sender, const std::string& data, bool& accept)>;

    explicit THttpCli(QObject* owner = nullptr);
    ~THttpCli() override;

    // Published properties.
    std::string URL;
    std::string Proxy;
    std::string ProxyPort = "80";
    std::string Sender;
    std::string Agent = "Mozilla/3.0 (compatible)";
    std::string Accept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
    std::string Reference;
    std::string Username;
    std::string Password;
    std::string ProxyUsername;
    std::string ProxyPassword;
    bool NoCache = false;
    double ModifiedSince = 0;  // day-count date-time; 0 = none
    std::string Cookie;
    std::string ContentTypePost = "application/x-www-form-urlencoded";
    std::string ContentRangeBegin;
    std::string ContentRangeEnd;
    const std::string& AcceptRanges() const { return FAcceptRanges; }
    bool MultiThreaded() const { return FMultiThreaded; }
    void SetMultiThreaded(bool value);

    // Not owned; set before starting. The body is written to it.
    QIODevice* BodyStream = nullptr;
    // Not owned; the body of a POST.
    QIODevice* PostStream = nullptr;

    // Published events.
    TNotifyEvent OnTrace;  // never fired by the client itself
    TNotifyEvent OnSessionConnected;
    TNotifyEvent OnHeaderData;
    TOnCommand OnCommand;
    TNotifyEvent OnHeaderBegin;
    TNotifyEvent OnHeaderEnd;
    TNotifyEvent OnRequestHeaderBegin;
    TNotifyEvent OnRequestHeaderEnd;
    TNotifyEvent OnDocBegin;
    TDocDataEvent OnDocData;
    TNotifyEvent OnDocEnd;
    TNotifyEvent OnSendBegin;
    TDocDataEvent OnSendData;
    TNotifyEvent OnSendEnd;
    TNotifyEvent OnStateChange;
    THttpRequestDone OnRequestDone;
    TNotifyEvent OnLocationChange;
    TCookieRcvdEvent OnCookie;

    void Get();
    void Post();
    void Head();
    // Ends the request at once with reason kAbortedReason; end tells why
    // (Aborted, TimedOut, WriteFailed).
    void Abort(TFetchEnd end = TFetchEnd::Aborted);

    // What the caller reads.
    THttpClientState State() const { return FState; }
    int ReplyCode() const { return FReplyCode; }
    const std::string& ReplyReason() const { return FReplyReason; }
    int64_t ReplyLength() const { return FReplyLength; }
    const std::string& ReplyType() const { return FReplyType; }
    const std::vector<std::string>& ReplyHeader() const { return FReplyHeader; }
    const std::vector<std::string>& AuthenticateList() const { return FAuthenticateList; }
    int64_t ReceivedCount() const { return FReceivedCount; }
    int64_t SentCount() const { return FSentCount; }
    const std::string& NewLocation() const { return FNewLocation; }
    const std::string& LocalDocName() const { return FLocalDocName; }
    const std::string& LastLine() const { return FLastLine; }
    const std::string& RequestPath() const { return FRequestPath; }
    const std::string& HostHeader() const { return FHostHeader; }
    const std::string& ConnectHost() const { return FConnectHost; }
    const std::string& ConnectPort() const { return FConnectPort; }
    uint16_t RequestDoneError() const { return FRequestDoneError; }
    // How the request ended; Done when a reply was read (whatever its status).
    TFetchEnd EndCode() const { return FEnd; }
    THttpRequest RequestKind() const { return FRequestKind; }
    int RedirectCount() const { return FRedirectCount; }
    plat::TWSocket* Socket() const { return FSocket; }

  protected:
    // Virtual operations, overridden by the subclasses.
    virtual void ReceiveBodyBlock();
    virtual void SendLine(const std::string& text);
    virtual void StartLookup();
    virtual void CloseSocket();
    // The client's only reads of the connection, so a reply can be fed without a socket.
    // data: where the bytes lie, buffer or the socket's own read (valid for this event).
    virtual int ReceiveBytes(char* buffer, int maxLen, const char*& data);
    virtual bool SessionOpen() const;
    // Every byte of the request goes out here; -1 when not connected.
    virtual int SendBytes(const char* data, int len);
    virtual void RelocationClosed(int error);
    virtual void DoStateChange();
    virtual void DoCookie(const std::string& data, bool& accept);
    virtual void DoSessionConnected();
    virtual void DoRequestHeaderBegin();
    virtual void DoRequestHeaderEnd();
    virtual void DoHeaderBegin();
    virtual void DoHeaderEnd();
    virtual void DoDocBegin();
    virtual void DoDocData(const char* buffer, int len);
    virtual void DoDocEnd();
    virtual void DoSendBegin();
    virtual void DoSendData(const char* buffer, int len);
    virtual void DoSendEnd();

    void SetState(THttpClientState state);
    void StartRequest(THttpRequest kind);
    void BuildRequest(const std::string& method, const std::string& version);
    // The request line begun at begin in FRequestBuffer is whole: OnCommand, then its CR LF.
    void EndLine(size_t begin);
    void AppendValue(std::string_view value);
    void SendField(std::string_view name, std::string_view value);
    void KeepHeaderLine(const std::string& line);
    void SessionClosed(int error);
    void LookupDone(int error);
    void SessionConnected(int error);
    void SendData(int error);
    void DataAvailable(int error);
    void ReleaseBuffer();
    void DropBuffer();
    bool HeaderLine(const char* line, size_t len);
    void ProcessHeaderLine(std::string_view raw);
    void HeaderEnded(bool noHeader);
    void DispatchBodyBlock(const char* data, size_t len);
    // Appends the data of the chunked body bytes to out; raises on broken framing.
    void DecodeChunks(const char* data, size_t len, std::string& out);
    void ChunkLineEnded();
    // Ends an error reply once its header (and what came with it) is read.
    void CutErrorReply();
    void FailRequest(TFetchEnd end, uint16_t error, const std::string& reason);
    // Records the client's own end: RequestDoneError, ReplyCode 404 and the reason.
    void SetEnd(TFetchEnd end, uint16_t error, const std::string& reason);
    void PostMessage(int msg);
    void WndProc(int msg, unsigned serial);
    bool ApplyAddress(const std::string& url, bool redirect, std::string& reason);
    bool SendCredentialsHere() const;

    plat::TWSocket* FSocket;
    THttpClientState FState = THttpClientState::Ready;
    std::string FConnectHost, FHostHeader, FConnectPort;
    std::string FNewLocation;
    bool FConnected = false;
    std::string FResolvedAddress;
    THttpRequest FRequestKind = THttpRequest::None;
    std::string FBuffer;        // a header line begun in an earlier read (at most kHttpRecvBufferSize)
    uint64_t FBufferDrops = 0;  // counts DropBuffer: a handler ended the reply being read
    std::string FLastLine;      // the last header line
    // The body block being handed on, where it lies (the socket's read block, or the
    // decoded chunks): not copied, since a copy kept per client holds up to
    // kHttpBodyBlockSize of heap for each connection for the whole run.
    std::string_view FBodyBlock;
    int FHeaderLines = 0;
    int FBodyBlockCount = 0;
    bool FSendingPost = false;
    std::string FRequestPath, FLocalDocName;
    int FReplyCode = 0;
    std::string FReplyReason;
    int64_t FReplyLength = -1;
    std::string FReplyType;
    std::vector<std::string> FAuthenticateList;
    bool FRelocating = false;
    std::string FLocationValue;
    std::vector<std::string> FReplyHeader;
    std::vector<std::string> FHeaderSpare;  // strings of an earlier reply's lines, for reuse
    int64_t FReceivedCount = 0, FSentCount = 0;
    std::string FRequestBuffer;
    uint16_t FRequestDoneError = 0;
    TFetchEnd FEnd = TFetchEnd::Done;
    enum class LineHandler : uint8_t { None, Header, Body } FNextLineHandler = LineHandler::None;
    std::string FAcceptRanges;
    bool FMultiThreaded = false;
    // Serial of the current request; messages posted for an older one are dropped.
    unsigned FSerial = 0;
    // Redirect bookkeeping of the current request.
    int FRedirectCount = 0;
    std::set<std::string> FVisited;
    // Site credentials belong to this "host:port" only.
    std::string FAuthOrigin;
    std::string FCurrentOrigin;
    bool FUseProxy = false;
    bool FBodyComplete = false;
    bool FInterim = false;      // inside the header of a 1xx reply
    bool FConditional = false;  // If-Modified-Since was sent
    // A chunked body: its framing is taken off before anything is handed on.
    bool FTransferChunked = false;  // the header says so
    bool FChunked = false;          // this body is decoded
    enum class ChunkState : uint8_t { Size, Data, DataEnd, Trailer, Done } FChunkState = ChunkState::Size;
    int64_t FChunkLeft = 0;
    std::string FChunkLine;
    int FTrailerLines = 0;
};
