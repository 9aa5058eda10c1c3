/*
 * Runs each received block, serial or TCP, through a fixed order on the main thread. Empty blocks
 * are dropped and long ones truncated. A relay block is written back or answered, and processing
 * stops there. Every other block is checked for markers, then for the echo of the last sent frame,
 * and is then decoded. relayBlock and confirmEcho both clear the frame writer's was-send flag, and
 * the decode gate reads the writer's sent frame only after confirmEcho has run.
 */
#include "bus/receive_path.h"

#include "base/cp1250.h"
#include "base/log_text.h"
#include "bus/message_decoder.h"

namespace velmar {

namespace {

int byteAt(const QByteArray& b, int i) {
    // Bytes past the end read as 0, so a short block fails the kind checks.
    return i < b.size() ? static_cast<std::uint8_t>(b[i]) : 0;
}

}  // namespace

// Relay blocks pass between controllers through the PC: 29 bytes, byte 0 = 26, byte 5 "b" or
// "f". One addressed to a controller goes back unchanged; one addressed to the PC is answered
// as an "f" block. Returns true when the block was a relay block (it is not decoded).
bool ReceivePath::relayBlock(QByteArray& block, bool tcp) {
    const int kind = byteAt(block, 5);
    if (byteAt(block, 0) != 26 || (kind != 'b' && kind != 'f'))
        return false;
    // The pace call is made only on the serial path, and only while the timer is active.
    if (!tcp && port_.time.isActive())
        port_.time.pace(489, BusReason::Relay);
    if (tcp || rt_.flags.debugtimer) {
        // The log line starts with "R " for a 'b' block, otherwise "C " over TCP and "c " on
        // serial, and is followed by bytes 1..10.
        QString line = QLatin1String(kind == 'b' ? "R " : (tcp ? "C " : "c "));
        for (int i = 1; i <= 10; ++i) {
            if (i > 1)
                line += QLatin1Char(' ');
            line += QString::number(byteAt(block, i));
        }
        rt_.log.admem(line);
    }
    // The relay is always exactly 29 bytes: a longer block is cut and a shorter one is padded with
    // zeros.
    QByteArray relay = block.left(29);
    if (relay.size() < 29)
        relay.append(29 - relay.size(), '\0');
    // Without 254 in byte 1 or 2, the block goes back out unchanged on the transport it came from.
    // With 254 there, only a 'b' block is answered, and an 'f' block is consumed.
    if (byteAt(block, 1) != 254 && byteAt(block, 2) != 254) {
        if (tcp) {
            if (tcp_)
                tcp_->SendViaTcp(relay, 29);
        } else if (serial_) {
            serial_->writeFrame(relay);
        }
    } else if (kind == 'b') {
        // The answer is the same 29 bytes with bytes 5 and 19 set to 'f'.
        relay[5] = 'f';
        relay[19] = 'f';
        port_.writer.write_bin_rs232(relay, false);
    }
    port_.writer.setWasSend(false);
    return true;
}

void ReceivePath::markers(const QByteArray& block, bool tcp, std::int64_t heardUs) {
    // The markers are searched for anywhere in the block, so one block can raise several of them.
    if (block.contains("lOKWRROM"))
        messages_.dispatch(msg::BlockWritten{tcp, heardUs});
    if (block.contains("lERWRROM")) {
        rt_.log.admem(QStringLiteral("error write mem"));
        messages_.dispatch(msg::BlockRefused{});
    }
    if (block.contains("lALARM"))
        port_.time.pace(rt_.settings.timing.AFTER_ALARM_RECEPTION, BusReason::Alarm);
    if (!rt_.flags.notstart)
        return;
    // "lRESTART" also holds "lRES": such a block is handled twice, as the controllers expect.
    for (const char* notice : {"lRESTART", "lRES"}) {
        if (!block.contains(notice))
            continue;
        port_.time.waitAfterRestart(rt_.settings.timing.WAIT_FOR_RESET_DEV);
        // With Linkel addressing the sender sits at bytes 3 and 4, otherwise at bytes 0 and 1. The
        // last notice's sender stays in rcv_adrh and rcv_adrl.
        rcv_adrh = byteAt(block, port_.flags.linkel_addressing ? 3 : 0);
        rcv_adrl = byteAt(block, port_.flags.linkel_addressing ? 4 : 1);
        messages_.dispatch(msg::RestartNotice{{rcv_adrh, rcv_adrl}});
    }
}

void ReceivePath::confirmEcho(const QByteArray& block, bool tcp) {
    const FrameWriter::EchoState echo = port_.writer.echo();
    if (!echo.was_send) {
        cmd_stat = 0;
        return;
    }
    // The comparison covers the frame the echo reference belongs to.
    const int size = echo.sentFrameLength - 1;
    const bool linkel = port_.flags.linkel_addressing;
    // Any difference counts as an echo failure: cmd_stat drops to 0, and over TCP the sent frame
    // is also cleared.
    if (FrameWriter::cmpbuf(echo.sent, block, size, linkel) != 0) {
        rt_.counters.echoFailures.fetch_add(1, std::memory_order_relaxed);
        port_.writer.setWasSend(false);
        if (tcp)
            port_.writer.clearSent(echo.sentFrameLength);
        cmd_stat = 0;
        return;
    }
    const QByteArray& sent = echo.sent;
    if (!linkel) {
        if (tcp && runCommand) {
            runCommand({byteAt(sent, 0), byteAt(sent, 1)}, QByteArrayLiteral("OK"));
        } else {
            // A sent frame starting with 55 9 gives the 5 bytes 4, 55, 9, 'O', 'K'.
            QByteArray ok(1, 4);
            ok += sent.mid(0, 2);
            ok += "OK";
            port_.writer.Write_rs232(ok);
        }
    } else if (byteAt(sent, 1) == 254 && byteAt(sent, 2) == 254) {
        // The reply is 6, then sent bytes 3..4, then bytes 1..2, then "OK".
        QByteArray ok(1, 6);
        ok += sent.mid(3, 2);
        ok += sent.mid(1, 2);
        ok += "OK";
        port_.writer.Write_rs232(ok);
    } else {
        port_.writer.write_bin_rs232(block, false);
    }
    // Every confirmed echo, whichever reply was sent, sets cmd_stat to 1 and clears the was-send
    // flag.
    cmd_stat = 1;
    port_.writer.setWasSend(false);
    if (rt_.flags.debugtimer)
        rt_.log.admem(QStringLiteral(">>OK"));
}

void ReceivePath::processSerialBlock(QByteArray block, std::int64_t lastByteUs) {
    process(std::move(block), false, lastByteUs);
}

void ReceivePath::ReadFromEthernet(QByteArray block) {
    // TCP blocks have no arrival time, so the BlockWritten messages they raise carry heardUs 0.
    process(std::move(block), true, 0);
}

void ReceivePath::process(QByteArray block, bool tcp, std::int64_t heardUs) {
    if (block.isEmpty())
        return;
    rt_.counters.framesReceived.fetch_add(1, std::memory_order_relaxed);
    // Blocks longer than kMaxBlock are cut, which bounds what the relay check, marker search and
    // decoder scan.
    if (block.size() > kMaxBlock)
        block.truncate(kMaxBlock);
    if (relayBlock(block, tcp))
        return;
    if (rt_.flags.debugtimer)
        rt_.log.admem(QLatin1String("<<") + logText(block));
    markers(block, tcp, heardUs);
    confirmEcho(block, tcp);
    // Through a Linkel only what follows a frame that carried the PC's address is decoded.
    const QByteArray sent = port_.writer.echo().sent;
    // Without Linkel addressing every non-relay block is decoded; with it, a block is decoded only
    // when the writer's sent frame has 254 in both bytes 1 and 2.
    if (!port_.flags.linkel_addressing || (byteAt(sent, 1) == 254 && byteAt(sent, 2) == 254))
        decoder_.DecodeMessageBuff(block);
}

}  // namespace velmar
