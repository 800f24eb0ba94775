// A GoogleMock account client, in the interface's order. GetConfig returns
// a reference: a test that reaches it gives it an action (ReturnRef).
#pragma once

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "vurnsdk/account_client.h"

namespace vurn::vurnsdk {

// Stands in for the account client in tests, so that code written against AccountClient can run on
// scripted answers. A test sets expectations and actions on an object of this class and passes it
// on as an AccountClient; each call is then recorded and answered by gmock without any request
// being sent. Every method is marked override, so a signature that drifts from the interface fails
// to compile here.
class MockAccountClient : public AccountClient {
 public:
  MOCK_METHOD(Result<AppSpecApply>, ApplyAppSpec,
              (const context::Ctx&, const std::string&, const ApplyAppSpecArgs&), (override));
  MOCK_METHOD(Result<AlertMethodInfo>, CreateAlertMethod,
              (const context::Ctx&, const std::string&, const CreateAlertMethodArgs&), (override));
  MOCK_METHOD(Result<AppInfo>, CreateApp,
              (const context::Ctx&, const std::string&, const CreateAppArgs&), (override));
  // With no action set, gmock returns a default-made Err, which equals nullptr and so reads as
  // success. Both strings have the same type and no names here, so matchers given in the wrong
  // order still compile.
  MOCK_METHOD(Err, CreateAppGrant, (const context::Ctx&, const std::string&, const std::string&),
              (override));
  MOCK_METHOD(Err, DeleteAlertMethod, (const context::Ctx&, const std::string&, const std::string&),
              (override));
  MOCK_METHOD(Err, DeleteApp, (const context::Ctx&, const std::string&), (override));
  MOCK_METHOD(Err, DeleteAppGrant, (const context::Ctx&, const std::string&, const std::string&),
              (override));
  MOCK_METHOD(Result<AccountInfo>, GetAccountInfo, (const context::Ctx&), (override));
  MOCK_METHOD(Result<AlertMethodInfo>, GetAlertMethod,
              (const context::Ctx&, const std::string&, const std::string&), (override));
  MOCK_METHOD(Result<AppInfo>, GetApp, (const context::Ctx&, const std::string&), (override));
  MOCK_METHOD(Result<std::vector<KeyPair>>, GetAppKeys, (const context::Ctx&, const std::string&),
              (override));
  MOCK_METHOD(Result<std::vector<QuotaItem>>, GetAppQuota,
              (const context::Ctx&, const std::string&), (override));
  MOCK_METHOD(Result<SpecInfo>, GetAppspecs, (const context::Ctx&, const std::string&), (override));
  // gmock has no default for a reference result, and the object handed to ReturnRef must outlive
  // every call that uses it.
  MOCK_METHOD(const AccountConfig&, GetConfig, (), (const, override));
  MOCK_METHOD(Result<GrantedAppKey>, GetGrantedAppKey, (const context::Ctx&, const std::string&),
              (override));
  MOCK_METHOD(Result<std::shared_ptr<IndexdAPI>>, GetIndexClient, (const context::Ctx&),
              (override));
  // The answer is a shared pointer to the interface, so a test can hand out a MockVelkClient here
  // and script both levels: first the lookup of the client, then the calls made on it.
  MOCK_METHOD(Result<std::shared_ptr<VelkClient>>, GetVelkClient,
              (const context::Ctx&, const std::string&), (override));
  MOCK_METHOD(Result<RegionInfo>, GetRegion, (const context::Ctx&, const std::string&), (override));
  MOCK_METHOD(Result<VendorManagedAppEntry>, GetVendorManagedAppEntry,
              (const context::Ctx&, const std::string&), (override));
  MOCK_METHOD(Result<VendorManagedAppStatus>, GetVendorManagedAppStatus,
              (const context::Ctx&, const std::string&), (override));
  MOCK_METHOD(Result<std::vector<AlertMethodInfo>>, ListAlertMethod,
              (const context::Ctx&, const std::string&), (override));
  MOCK_METHOD(Result<std::vector<AppGrantedUser>>, ListAppGrantedUsers,
              (const context::Ctx&, const std::string&), (override));
  // The second argument is a plain number, so a test can match the exact value, or use a wildcard
  // when it does not matter.
  MOCK_METHOD(Result<std::vector<AppSpecApply>>, ListAppSpecApplies,
              (const context::Ctx&, uint32_t), (override));
  MOCK_METHOD(Result<std::vector<AppInfo>>, ListApps, (const context::Ctx&), (override));
  MOCK_METHOD(Result<std::vector<AppInfo>>, ListGrantedApps, (const context::Ctx&), (override));
  MOCK_METHOD(Result<std::vector<SpecInfo>>, ListGrantedspecs, (const context::Ctx&), (override));
  MOCK_METHOD(Result<std::vector<GrantInfo>>, ListGrants, (const context::Ctx&), (override));
  MOCK_METHOD(Result<std::vector<AppInfo>>, ListManagedApps, (const context::Ctx&), (override));
  MOCK_METHOD(Result<std::vector<SpecInfo>>, ListPreviewspecs, (const context::Ctx&), (override));
  MOCK_METHOD(Result<std::vector<SpecInfo>>, ListPublicspecs, (const context::Ctx&), (override));
  MOCK_METHOD(Result<std::vector<RegionInfo>>, ListRegions, (const context::Ctx&), (override));
  // The last argument arrives by reference. An action that wants to look at it after the call has
  // to save a copy, for example with SaveArg.
  MOCK_METHOD(Result<AlertMethodInfo>, UpdateAlertMethod,
              (const context::Ctx&, const std::string&, const std::string&,
               const UpdateAlertMethodArgs&),
              (override));
  MOCK_METHOD(Err, VendorManagedAppRepair, (const context::Ctx&, const std::string&), (override));
};

}  // namespace vurn::vurnsdk
