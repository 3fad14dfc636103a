#ifndef QV_ITKERRORMACRO_H
#define QV_ITKERRORMACRO_H

#include <itkMacro.h>

#include <sstream>

// Throws an itk::ExceptionObject whose description reads
// "itk::ERROR: <class>(<address>): <text>", located at the calling method.
// For use inside members of ITK objects: QV_ITK_EXCEPTION(<< "text " << value);
#define QV_ITK_EXCEPTION(x)                                                                                            \
    do {                                                                                                               \
        std::ostringstream qvItkMessage;                                                                               \
        qvItkMessage << "itk::ERROR: " << this->GetNameOfClass() << "(" << this << "): " x;                            \
        throw ::itk::ExceptionObject(__FILE__, __LINE__, qvItkMessage.str(), ITK_LOCATION);                            \
    } while (0)

#endif
