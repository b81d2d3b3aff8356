// The block sender: the send-data thread cuts the active transfers' files into data
// blocks, round and round, and hands them to the link; after a transfer's last
// block its task waits at the hub and its file is backed up.
//
// Blocks whose file bytes are to be deflated may be read ahead into a BlockEncoder,
// whose workers deflate several at once; they are handed over in the order they were
// read. A block whose transfer has been taken out since it was read (stopped,
// timed out, cleared for a new connection; also after its last block was read,
// while that and the blocks before it are on their way), or that ends its pause for
// the upload rate with the station no longer logged on, is let go: the hub asks for
// the file again from what it holds.
#include <cstring>
#include <mutex>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/send/BlockEncoder.h"

int CTransferContext::SendFileData() {
    DataBlock block;
    if (ReadNextBlock(block) != 0) return -1;
    EncodeBlock(block, DeflateStream::ForThread());
    return HandOverBlock(block);
}

int CTransferContext::SendFileDataAhead(BlockEncoder& encoder) {
    // Read ahead only while the blocks go to the workers: a block encoded at once
    // gains nothing from waiting behind others.
    while (encoder.HasRoom() && (encoder.Count() == 0 || encoder.NewestDeflates()) && m_sendQueue.GetCount() > 0) {
        if (ReadNextBlock(encoder.Reserve()) != 0) break;
        encoder.Submit();
    }
    DataBlock* oldest = encoder.Oldest();
    if (!oldest) return -1;
    const int result = HandOverBlock(*oldest);
    encoder.Pop();
    return result;
}

int CTransferContext::ReadNextBlock(DataBlock& block) {
    const int count = m_sendQueue.GetCount();
    if (count == 0) return -1;
    if (++m_sendRoundRobin >= count) m_sendRoundRobin = 0;
    if (m_sendQueue.ReadData(m_sendRoundRobin, block.packet, block.length, block.record, block.last, block.percent,
                             block.speed, &block.transfer) != 0) {
        LOG_MAIN(1, "Can't Get Data form send queue!");
        return -1;
    }
    block.deflateFile = !block.transfer || block.transfer->deflate.Try();
    return 0;
}

int CTransferContext::HandOverBlock(const DataBlock& block) {
    // Whatever becomes of a transfer's last block, the send queue then forgets the
    // transfer it kept as leaving for its sake.
    struct LastBlockOut {
        CFileQueue& queue;
        const SendTransferState* transfer;
        ~LastBlockOut() {
            if (transfer) queue.Finished(transfer);
        }
    } lastOut{m_sendQueue, block.last ? block.transfer.get() : nullptr};
    if (block.transfer) {
        if (block.transfer->withdrawn) return 1;
        if (block.triedDeflate) block.transfer->deflate.Note(block.filePaid);
    }
    if (block.encoded) PaceUpload(block.wireLength - kPacketHeaderSize);
    // On a slow link the pause lasts long enough for a stop, or for the link to
    // drop and come back: a block whose transfer left meanwhile, or that would
    // reach a connection not yet logged on, goes no further.
    if (!m_registered) return 1;
    {
        // Checked and put under the transfer's hand-over lock, which its removal
        // takes too: a block checked just before a stop cannot follow the stop's 18.
        std::unique_lock<std::mutex> handOver;
        if (block.transfer) {
            handOver = std::unique_lock<std::mutex>(block.transfer->handOver);
            if (block.transfer->withdrawn) return 1;
        }
        if (!block.encoded || !PutOnLink(block.packet, block.wireLength)) {
            LOG_MAIN(1, "发送文件数据失败");
            return 0;
        }
    }
    const FileTaskRecord& task = block.record;
    if (task.FileIndex >= 0) {
        if (block.percent != -1) g_sendTasks.SetPercent(task.FileIndex, block.percent);
        if (block.speed != -1) g_sendTasks.SetTransSpeed(task.FileIndex, block.speed);
    }
    if (block.last) FileAtHub(task, block.transfer ? block.transfer->claim : TaskStamp());
    return 1;
}

// After the last block: the task waits at the hub, and the file is backed up.
void CTransferContext::FileAtHub(const FileTaskRecord& task, const TaskStamp& claim) {
    const FileTask& key = task.FileTask;
    const std::string path = key.GetSrcFilePath();
    if (task.Hidden)
        LOG_MAIN(1, "文件发送到主站");
    else
        LOG_MAIN(1, "文件[%s]发送到主站,接收人[%s]", path.c_str(), key.GetDestId().c_str());
    // Only the transfer's own task moves on: the hub may already have reported the
    // file at the hub or delivered, or the user stopped and restarted the task,
    // while this thread was sending. Such a later change is kept.
    g_sendTasks.SetTaskStateFrom(claim, TaskAtHub);
    if (!m_config.IsBackup) return;
    const int mode = m_config.IsMoveBackup ? 1 : 2;
    BackupSentFile(path, mode);
    if (!(key.Options & kOptionCompressed)) return;
    // The uncompressed source beside the ".bz2" that went out.
    if (strnlen(key.SrcFilePath, sizeof key.SrcFilePath) <= 127 && path.size() > 4)
        BackupSentFile(path.substr(0, path.size() - 4), mode);
    else
        LOG_MAIN(1, "因源文件名过长，无法备份文件");
}
