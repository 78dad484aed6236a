/*
 * Reads a row in kMessageColumns order; each index must match that select list.
 */
#include "gateway/message_row.h"

TMessageRecord ReadMessageRow(const TSqlRows& q)
{
    TMessageRecord m;
    m.id = q.Int(0);
    m.direction = q.Text(1);
    m.kind = q.Text(2);
    m.status = q.Text(3);
    m.modem = q.Text(4);
    m.peer = q.Text(5);
    m.text = q.Text(6);
    m.alphabet = q.Text(7);
    m.messageClass = static_cast<int>(q.Int(8));
    m.report = q.Int(9) != 0;
    m.partCount = static_cast<int>(q.Int(10));
    m.missing = q.Text(11);
    m.sentTime = q.Int(12);
    m.createdAt = q.Int(13);
    m.updatedAt = q.Int(14);
    return m;
}
