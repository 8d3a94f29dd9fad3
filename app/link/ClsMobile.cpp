/*
 * Keeps one port handle per application id in a table that starts out all closed, and passes the
 * client's end-of-file event on as TraceFileEnded. Handles go through a range check before they
 * reach the table. DisconnectTramell closes its port through the client given to setzeloc, so
 * without one it does nothing.
 */
#include "ClsMobile.h"

#include "AppError.h"
#include "cAId2G5.h"
#include "cAIdDVBH.h"

#include "VornClient.h"

namespace {

std::size_t portIndex(std::int32_t aid)
{
    if (aid < 0 || aid > 255)
        throw AppError::indexOutOfRange(QStringLiteral("ClsMobile"));
    return static_cast<std::size_t>(aid);
}

} // namespace

ClsMobile::ClsMobile(ClsQuelmZeloConnector* parent)
    : parent_(parent), aid2G5_(std::make_unique<cAId2G5>(this)), aidDVBH_(std::make_unique<cAIdDVBH>(this))
{
    portHandles_.fill(ClosedPort);
}

ClsMobile::~ClsMobile() = default;

std::int32_t ClsMobile::portHandle(std::int32_t AID) const
{
    return portHandles_[portIndex(AID)];
}

void ClsMobile::setportHandle(std::int32_t AID, std::int32_t handle)
{
    portHandles_[portIndex(AID)] = handle;
}

void ClsMobile::setzeloc(vorn::VornClient* client)
{
    if (client == zeloc_)
        return;
    disconnect(eofConnection_);
    zeloc_ = client;
    if (client)
        eofConnection_ = connect(client, &vorn::VornClient::EOFReached, this, &ClsMobile::zeloc_EOFReached);
}

void ClsMobile::zeloc_EOFReached(std::int32_t)
{
    emit TraceFileEnded();
}

void ClsMobile::DisconnectTramell()
{
    const std::int32_t port = portHandle(5);
    if (port == ClosedPort || !zeloc_)
        return;
    try {
        zeloc_->ClosePort(port);
    } catch (const std::exception&) {
        // The handle stays as it was after a failed close; the connector answers this signal by
        // probing the server.
        emit CommunicationDefault();
        return;
    }
    setportHandle(5, ClosedPort);
}
