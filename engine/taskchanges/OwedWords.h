#pragma once
// The words a task owes the hub until the hub is known to have read them: a
// user's stop (18) and inbox restart (1), and a received file's end (2). They
// tell the hub what the user decided or what arrived, and nothing else brings
// the hub to that again: a word lost with a link would leave the hub streaming a
// stopped file, never offering a restarted one again, or asking for a file the
// station holds.
//
// The word is a mark in the task's own record (FileTaskRecord::OwedWord, with
// its serial), written in the same write as the change that owes it, so a kill
// at any moment leaves the change and its word together; the day change carries
// the task along while it owes one. It is put in the word queue at once, in its
// place among the direction's words, linked or not: the queue keeps it for the
// link. What settles it is the hub's answer to something written after it (the
// word queue's query, WordQueue.h) or the hub's own answer to the word: an offer
// of the task settles its 1, and the hub's 18 an 18. Until then every log-on puts
// it again; saying a word twice is harmless.
#include <string>

#include "engine/daytasks/FileTask.h"
#include "engine/wire/WordQueue.h"

class CTransferContext;

// Whether a task of the direction may owe the word code.
bool OwableWord(int direction, int code);

// Puts the word the record owes (as the change that owed it left it) in the
// engine's word queue. Called under the direction's word lock, right after that
// change. Nothing when the record owes no word.
void PutOwedWord(CTransferContext& engine, const FileTaskRecord& record);

// After a log-on: every word the two databases owe goes out again, each
// direction's under its word lock, so no newer word of a task goes before it.
void PutAllOwedWords(CTransferContext& engine);

// The word queue's handlers: the hub read the words (their marks go, unless a
// newer command's word took a place), or the link ended before the hub answered.
// A line each in the log, and one in the window's pane for what had to wait.
void OwedWordsHeard(const std::vector<OwedTag>& tags);
void OwedWordsLost(const std::vector<OwedTag>& tags);

// An "owedstatus" file an earlier version kept beside the day databases is not
// read: what it held is owed by the records now. Said once, with a line.
void NoteOldOwedFile(const std::string& programDir);
