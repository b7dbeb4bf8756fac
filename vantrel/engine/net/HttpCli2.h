#pragma once
// THTTPCli2: the HTTP client as both workers use it. Each body block goes to
// the events first and then to the body stream; a failed write ends the
// request as WriteFailed instead of raising out of a socket event.
//
// Window thread only.
#include "vantrel/engine/net/HttpCli.h"

#include <string>

class THTTPCli2 : public THttpCli {
  public:
    using THttpCli::THttpCli;
    // Message of the exception raised while writing a body block; empty while none failed.
    std::string WriteError;

  protected:
    void ReceiveBodyBlock() override;
};
