/*
 * Hands each body block to the document events before the body stream, so a handler can refuse a
 * block before it is written, and turns a write error into an ended request.
 */
#include "vantrel/engine/net/HttpCli2.h"

#include <QIODevice>

#include <stdexcept>

void THTTPCli2::ReceiveBodyBlock() {
    if (FBodyBlockCount == 0) {
        DoDocBegin();
        if (FState != THttpClientState::WaitingBody) return;
    }
    ++FBodyBlockCount;
    FReceivedCount += int64_t(FBodyBlock.size());
    DoDocData(FBodyBlock.data(), int(FBodyBlock.size()));
    // A handler that ends the request moves it out of WaitingBody, so its block is dropped here.
    if (!BodyStream || FState != THttpClientState::WaitingBody) return;
    try {
        const qint64 w = BodyStream->write(FBodyBlock.data(), qint64(FBodyBlock.size()));
        if (w != qint64(FBodyBlock.size())) throw std::runtime_error(BodyStream->errorString().toStdString());
    } catch (const std::exception& e) {
        // A failed write (disk full, file gone) aborts the request; its users
        // report the message.
        WriteError = e.what();
        if (WriteError.empty()) WriteError = "Write error";
        THttpCli::Abort(TFetchEnd::WriteFailed);
    }
}
