#pragma once
// The browse objects the property grid shows: the project's (PythonProject) and a
// file item's (File, class ProjectPackageHierItemProps). Their member names,
// dispatch ids and help strings are those of the type library kxprojectII.
#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "project/model/item.h"

namespace kx::project {

class CPythonProject;

struct PythonProject : IDispatch {
  KX_INTERFACE_ID("8A0B2A6E-93D4-4E4C-9A53-6F43B0C7C101", IDispatch);
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;
  virtual HRESULT get_ProjectPath(BSTR* path) = 0;
  virtual HRESULT get_IsDirty(VARIANT_BOOL* dirty) = 0;
  virtual HRESULT put_IsDirty(VARIANT_BOOL dirty) = 0;
  virtual HRESULT get_ProjectConfig(IDispatch** config) = 0;
};

struct File : IDispatch {
  KX_INTERFACE_ID("8A0B2A6E-93D4-4E4C-9A53-6F43B0C7C102", IDispatch);
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;
  virtual HRESULT get_FilePath(BSTR* path) = 0;
  virtual HRESULT get_IsOutput(VARIANT_BOOL* output) = 0;
  virtual HRESULT get_ModifiedDate(DOUBLE* date) = 0;
  virtual HRESULT get_Size(DOUBLE* size) = 0;
  virtual HRESULT get_FileType(BSTR* type) = 0;
  virtual HRESULT get_ReadOnly(VARIANT_BOOL* read_only) = 0;
  virtual HRESULT put_ReadOnly(VARIANT_BOOL read_only) = 0;
};

class CProjectBrowseObject final : public com::Object<com::Dual<PythonProject>> {
 public:
  explicit CProjectBrowseObject(CPythonProject* project);
  ~CProjectBrowseObject() override;
  HRESULT get_Name(BSTR* name) override;
  HRESULT put_Name(BSTR name) override;
  HRESULT get_ProjectPath(BSTR* path) override;
  HRESULT get_IsDirty(VARIANT_BOOL* dirty) override;
  HRESULT put_IsDirty(VARIANT_BOOL dirty) override;
  HRESULT get_ProjectConfig(IDispatch** config) override;

 protected:
  const com::DispatchTable<PythonProject>& DispatchMembers() const override;

 private:
  CPythonProject* project_;  // held by a reference taken in the constructor
};

class ProjectPackageHierItemProps final : public com::Object<com::Dual<File>> {
 public:
  ProjectPackageHierItemProps(CPythonProject* project, CHierItem* item);
  ~ProjectPackageHierItemProps() override;
  HRESULT get_Name(BSTR* name) override;
  HRESULT put_Name(BSTR name) override;
  HRESULT get_FilePath(BSTR* path) override;
  HRESULT get_IsOutput(VARIANT_BOOL* output) override;
  HRESULT get_ModifiedDate(DOUBLE* date) override;
  HRESULT get_Size(DOUBLE* size) override;
  HRESULT get_FileType(BSTR* type) override;
  HRESULT get_ReadOnly(VARIANT_BOOL* read_only) override;
  HRESULT put_ReadOnly(VARIANT_BOOL read_only) override;

 protected:
  const com::DispatchTable<File>& DispatchMembers() const override;

 private:
  // The item while it lives in its project, else null.
  CHierItem* Item() const;

  CPythonProject* project_;
  CHierItem* item_;
};

// The folder part of a full path, up to and including its last separator.
std::u16string FolderPart(std::u16string_view path);
// The file type text of a file name (FileType).
std::u16string FileTypeText(std::u16string_view file_name);
// A local DOS date and time as an automation date (days since 1899-12-30).
double DosToAutomationDate(std::uint16_t date, std::uint16_t time);

}  // namespace kx::project
