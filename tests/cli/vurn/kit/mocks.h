// GoogleMock fakes of the account, app, registry index and v2 interfaces, for
// handler tests that only need the calls made and their answers.
#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/service_records.h"
#include "api/v2_api.h"
#include "cli/vurn/frame/app_adaptor.h"
#include "vurnsdk/account_api.h"
#include "vurnsdk/account_records.h"
#include "vurnsdk/index_api.h"
#include "vurnsdk/index_records.h"

namespace vurn::cmdkit {

// Each method is marked override, so a changed signature in the interface breaks the build here
// instead of leaving a mock method that nobody calls. Harness::RootAppMock hands this out as a
// NiceMock: a call without an expectation gives no warning and gets GoogleMock's default answer,
// so a test that depends on an answer has to set it.
class MockRootApp : public vurnsdk::RootAppAPI {
 public:
  MOCK_METHOD(Result<vurnsdk::AppInfo>, CreateApp,
              (const context::Ctx&, const std::string&, const vurnsdk::CreateAppArgs&), (override));
  // Both strings have the same type, so an expectation with the two swapped still compiles; give a
  // matcher for each to catch a mix-up.
  MOCK_METHOD(Err, CreateAppGrant, (const context::Ctx&, const std::string&, const std::string&),
              (override));
  MOCK_METHOD(Err, DeleteApp, (const context::Ctx&, const std::string&), (override));
  MOCK_METHOD(Err, DeleteAppGrant, (const context::Ctx&, const std::string&, const std::string&),
              (override));
  MOCK_METHOD(Result<vurnsdk::AccountInfo>, GetAccountInfo, (const context::Ctx&), (override));
  // The list sits inside a Result, so a test can tell an empty list, which is a success, from a
  // failed call.
  MOCK_METHOD(Result<std::vector<vurnsdk::KeyPair>>, GetAppKeys,
              (const context::Ctx&, const std::string&), (override));
  MOCK_METHOD(Result<vurnsdk::GrantedAppKey>, GetGrantedAppKey,
              (const context::Ctx&, const std::string&), (override));
  MOCK_METHOD(Result<vurnsdk::RegionInfo>, GetRegion, (const context::Ctx&, const std::string&),
              (override));
  // ListApps, ListGrantedApps and ListManagedApps share one signature. An expectation set on the
  // wrong one compiles and shows up as an unmet call when the test runs.
  MOCK_METHOD(Result<std::vector<vurnsdk::AppInfo>>, ListApps, (const context::Ctx&), (override));
  MOCK_METHOD(Result<std::vector<vurnsdk::AppInfo>>, ListGrantedApps, (const context::Ctx&),
              (override));
  MOCK_METHOD(Result<std::vector<vurnsdk::GrantInfo>>, ListGrants, (const context::Ctx&),
              (override));
  MOCK_METHOD(Result<std::vector<vurnsdk::AppInfo>>, ListManagedApps, (const context::Ctx&),
              (override));
  MOCK_METHOD(Result<std::vector<vurnsdk::RegionInfo>>, ListRegions, (const context::Ctx&),
              (override));
};

// GetAppInfo takes just a context here, with no app name, so a test cannot check through its
// arguments which app was meant.
class MockApp : public AppAPI {
 public:
  // To check single fields of the args record use ::testing::Field or Truly; matching a whole
  // record by value needs an operator== on it.
  MOCK_METHOD(Result<vurnsdk::AlertMethodInfo>, CreateAlertMethod,
              (const context::Ctx&, const vurnsdk::CreateAlertMethodArgs&), (override));
  MOCK_METHOD(Err, DeleteAlertMethod, (const context::Ctx&, const std::string&), (override));
  MOCK_METHOD(Result<vurnsdk::AlertMethodInfo>, GetAlertMethod,
              (const context::Ctx&, const std::string&), (override));
  MOCK_METHOD(Result<vurnsdk::AppInfo>, GetAppInfo, (const context::Ctx&), (override));
  MOCK_METHOD(Result<std::vector<vurnsdk::AlertMethodInfo>>, ListAlertMethods,
              (const context::Ctx&), (override));
  MOCK_METHOD(Result<vurnsdk::AlertMethodInfo>, UpdateAlertMethod,
              (const context::Ctx&, const std::string&, const vurnsdk::UpdateAlertMethodArgs&),
              (override));
};

// GetConfig returns a reference, so a test that reaches it gives it an
// action (ReturnRef); the mock has no config of its own to hand out.
class MockIndexd : public vurnsdk::IndexdAPI {
 public:
  // Three strings in a row, then the spec: matchers go by position, so keep the interface's order
  // when writing them.
  MOCK_METHOD(Result<vurnsdk::ImageSpec>, CreateTagFromRepo,
              (const context::Ctx&, const std::string&, const std::string&, const std::string&,
               const vurnsdk::ImageSpec&),
              (override));
  MOCK_METHOD(Err, DeleteRepoTag,
              (const context::Ctx&, const std::string&, const std::string&, const std::string&),
              (override));
  // The const in the qualifier list is needed to override a const method. The object given to
  // ReturnRef must outlive the handler's use of the reference.
  MOCK_METHOD(const vurnsdk::IndexConfig&, GetConfig, (), (const, override));
  MOCK_METHOD(Result<vurnsdk::ImageConfig>, GetImageConfig,
              (const context::Ctx&, const std::string&, const std::string&, const std::string&),
              (override));
  MOCK_METHOD(Result<std::vector<vurnsdk::Repo>>, ListRepo,
              (const context::Ctx&, const std::string&), (override));
  MOCK_METHOD(Result<std::vector<vurnsdk::Tag>>, ListRepoTags,
              (const context::Ctx&, const std::string&, const std::string&), (override));
  // A separate method from ListRepoTags, not an overload, so an expectation on one does not cover
  // calls to the other. The two int64_t values can be swapped without a compile error.
  MOCK_METHOD(Result<std::vector<vurnsdk::Tag>>, ListRepoTagsPage,
              (const context::Ctx&, const std::string&, const std::string&, int64_t, int64_t),
              (override));
};

// The kit's header merely declares this class; a test that sets expectations on what V2Mock
// returns needs the full definition from here.
class MockV2 : public api::V2API {
 public:
  MOCK_METHOD(Result<api::ServiceGetSpec>, GetService, (const context::Ctx&, const std::string&),
              (override));
  MOCK_METHOD(Result<api::ServicesInfo>, ListServices, (const context::Ctx&), (override));
};

}  // namespace vurn::cmdkit
