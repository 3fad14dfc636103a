#ifndef QV_USERMGRMEDIATOR_H
#define QV_USERMGRMEDIATOR_H

namespace qv {

class FormEditUser;
class FormViewUsers;

// The logic of user management: fills and runs the list and edit dialogs, applies each change
// at once to the user manager's list in memory, and writes the users file only when the list
// dialog is confirmed (Commit). Passwords are never shown: the edit dialog starts with empty
// password fields, both left empty keep the stored password, and a typed one is hashed.
// GUI thread only.
class UserMgrMediator
{
public:
    // Reloads the users file; its failure leaves the constructor.
    UserMgrMediator();
    ~UserMgrMediator();
    UserMgrMediator(const UserMgrMediator&) = delete;
    UserMgrMediator& operator=(const UserMgrMediator&) = delete;

    // Runs the list dialog; refused, with a box, unless the logged user holds ROLE_ADMIN.
    void displayUserSelectForm();
    void fillUserList();
    void editUser();
    void addUser();
    void editUserCommit();
    void editUserCancel();
    void deleteUser();
    // Writes the users file; throws what the user manager's save throws.
    void Commit();

    FormViewUsers* formView() const { return _formView; }
    FormEditUser* formEdit() const { return _formEdit; }

private:
    void _ensureView(bool fill);
    void _ensureEdit();

    FormViewUsers* _formView = nullptr;
    FormEditUser* _formEdit = nullptr;
};

} // namespace qv

#endif
