#pragma once
// The two worker procedures: each runs one job (a heap copy shared with its slot),
// reports the result in the queue and in the task database, and signals the
// engine's compression-end event unless it was asked to stop. Each returns 0.
struct CCompressElmt;

int CompressThreadProc(CCompressElmt* job);
int DecompressThreadProc(CCompressElmt* job);
