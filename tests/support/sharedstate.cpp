#include "sharedstate.h"

#include "data/mainconn.h"
#include "forms/msgbox.h"
#include "forms/sendkeys.h"

void SharedStateFixture::cleanup()
{
    forms::setMsgResponder(nullptr);
    forms::setKeystrokeObserver(nullptr);
    MdlTariff::SetMainConn(nullptr);
    m_connection.reset();
}
