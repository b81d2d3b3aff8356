#pragma once
// When the configuration changes the receive folder of a contact or a business
// type, the receive tasks of today's database that are not done yet are pointed
// at the folder the new rule gives, so the files still to come land there. Every
// change is logged; a task whose new path would not fit its record keeps its old
// path, with a log line. The engine's own contacts (not the sheet's copy) give the
// senders' short names, as they do when a file is offered.
#include <string>

class CTransferContext;
class TaskArray;

// The tasks of a contact: sent by stationId without a business type. Files of a
// business type follow that type's folder, and program updates and notices the
// hub folder, so neither is moved with the contact's folder. The date filed under
// follows the contact's force-date rule as on receipt. False when the walk stopped
// at a sender that is not among the engine's contacts.
bool RepathContactRecvTasks(TaskArray& tasks, CTransferContext& engine, const std::string& stationId,
                            const std::string& rule);

// The tasks of a business type, from any sender (the hub included), filed under the
// task's own date. False as above.
bool RepathAdvnRecvTasks(TaskArray& tasks, CTransferContext& engine, const std::string& advnName,
                         const std::string& rule);
